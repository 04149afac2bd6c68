// The working-set tool: asks the kernel to page out every range of the processes its operand
// names. The cleaning pass starts it once for every running process.
#include "WorkingSetTool.h"

#include <cstdlib>
#include <exception>

// The only exception that can escape is std::bad_alloc, and then aborting says enough. The
// library's own handler would print the exception's type, and its demangler is a quarter of
// this program's size.
namespace __gnu_cxx {
void __verbose_terminate_handler()
{
    std::abort();
}
} // namespace __gnu_cxx

int main(int argc, char** argv)
{
    return emptytool::Run(argc, argv);
}
