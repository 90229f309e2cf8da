/* The precompiled header for C sources needs a C source of its own. */
typedef int test_precompiled_header_c;
