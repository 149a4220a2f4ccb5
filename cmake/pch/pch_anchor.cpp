// The one source of a precompiled-header target: compiling it builds the
// header that the other targets reuse.
