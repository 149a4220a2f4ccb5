"""Timing pairs of an engine call and its peer, taken in turn so that both
sides see the same state of the machine; who goes first alternates too (the
second inherits the first's freed memory)."""


def alternated_pairs(engine, peer, repeat, warm_up=False):
    """`repeat` (engine seconds, peer seconds) pairs of the two timing
    callables; with `warm_up`, one untimed call of each first."""
    if warm_up:
        engine(), peer()
    pairs = []
    for i in range(repeat):
        if i % 2 == 0:
            pairs.append((engine(), peer()))
        else:
            t_peer = peer()
            pairs.append((engine(), t_peer))
    return pairs
