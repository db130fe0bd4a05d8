#include "tool.h"

int main(int argc, char** argv) { return tarvo::cli::run(argc, argv, {stdin, stdout, stderr}); }
