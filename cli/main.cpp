#include "interrupt_cleanup.h"
#include "tool.h"

int main(int argc, char** argv) {
    tarvo::cli::install_interrupt_cleanup();
    return tarvo::cli::run(argc, argv, {stdin, stdout, stderr});
}
