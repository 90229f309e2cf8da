// A module with no code of its own: what the toolchain's start-up alone puts into a plug-in.
int empty_module_marker = 0;
