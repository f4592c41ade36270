// doorfile: makes and shows the BBS's door files from the command line.
#include <iostream>

#include "app/doorfile.h"
#include "platform/machine.h"

int main(int argc, char** argv) {
    PlugInMachine();
    std::vector<std::string> args(argv + 1, argv + argc);
    return RunDoorFileTool(args, std::cin, std::cout, std::cerr);
}
