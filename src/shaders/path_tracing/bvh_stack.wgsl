// The node stack both walks of the mesh atlas share (closest hit and any
// hit): 64 node indices, the last pushed visited next; a push onto a full
// stack is dropped. Each pop counts a visit, and a walk stops once its visits
// pass the bound it gives, so a malformed tree cannot loop.

const BVH_STACK_SIZE: u32 = 64u;

struct NodeStack {
    items: array<u32, BVH_STACK_SIZE>,
    sp: u32,
    visits: u32,
}

// A stack holding the root alone, no visit counted.
fn node_stack_from(root: u32) -> NodeStack {
    var stack: NodeStack;
    stack.items[0] = root;
    stack.sp = 1u;
    stack.visits = 0u;
    return stack;
}

// Takes the next node index into `index` and counts the visit; false once
// the stack is empty or the visits so far exceed `visit_bound`.
fn node_stack_pop(stack: ptr<function, NodeStack>, visit_bound: u32, index: ptr<function, u32>) -> bool {
    if ((*stack).sp == 0u || (*stack).visits > visit_bound) {
        return false;
    }
    (*stack).sp = (*stack).sp - 1u;
    *index = (*stack).items[(*stack).sp];
    (*stack).visits = (*stack).visits + 1u;
    return true;
}

fn node_stack_push(stack: ptr<function, NodeStack>, index: u32) {
    if ((*stack).sp < BVH_STACK_SIZE) {
        (*stack).items[(*stack).sp] = index;
        (*stack).sp = (*stack).sp + 1u;
    }
}
