// The control application's shared library is made of its parts, linked in
// whole; the host program's entry point joins them here.
