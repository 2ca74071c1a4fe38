// The program's start, and the C++ library's failure paths cut short. Built without exceptions,
// the program would still link the library's throwing helpers and its throwing operator new,
// which bring the whole exception runtime and its report on an uncaught failure (which demangles
// type names): some 150 KB in all. Here a failure of that kind (out of memory, a length beyond what a
// container holds) ends the process at once, as an uncaught exception would.
#include <cmath>
#include <cstdlib>
#include <new>

// The program's main, under a name C++ lets us call.
extern "C" int programMain(int argc, char** argv) __asm__("main");

// The program's entry point, in place of mingw's C runtime start-up (crt2 with its
// pseudo-relocations, TLS, math-error and exception hooks, some 6 KB): the system's C runtime
// (msvcrt) sets itself up when it is loaded, main runs the global constructors (__main), and
// exit flushes the C runtime's streams.
extern "C" {
struct MsvcrtStartupInfo {
    int newMode;
};
__declspec(dllimport) int __getmainargs(int* argc, char*** argv, char*** environment, int expandWildcards, MsvcrtStartupInfo* info);

// mingw's own atexit lives in the start-up left out here (the system's C runtime exports its own
// only as data, which would take a pseudo-relocation). The system's C runtime runs these at exit,
// last registered first.
namespace {
void (*exitCalls[32])();
int exitCallCount = 0;
int runExitCalls() {
    while (exitCallCount > 0) exitCalls[--exitCallCount]();
    return 0;
}
}  // namespace

int atexit(void (*call)()) {
    if (exitCallCount == 32 || (exitCallCount == 0 && _onexit(runExitCalls) == nullptr)) return -1;
    exitCalls[exitCallCount++] = call;
    return 0;
}

// The global constructors, which main runs first by calling __main: the list the linker script
// makes (-1, the constructors, 0), run last to first as mingw's runtime does. mingw's own __main
// also registers the destructor list with atexit; the script refuses to link when that list is
// not empty (this compiler registers each global's destructor with atexit when it constructs it).
extern void (*__CTOR_LIST__[])();
void __main() {
    size_t count = 0;
    while (__CTOR_LIST__[count + 1] != nullptr) ++count;
    while (count > 0) __CTOR_LIST__[count--]();
}

// mingw's math functions report a domain or range error through this hook, which calls the
// handler that mingw's start-up would install with __setusermatherr. With that start-up left
// out no handler is ever installed, so there is nothing to call.
void __mingw_raise_matherr(int, const char*, double, double, double) {}

[[noreturn]] void glimmerfenEntry() {
    int argc = 0;
    char** argv = nullptr;
    char** environment = nullptr;
    MsvcrtStartupInfo info{0};
    __getmainargs(&argc, &argv, &environment, 0, &info);
    std::exit(programMain(argc, argv));
}
}

void* operator new(std::size_t size) {
    void* block = std::malloc(size != 0 ? size : 1);
    if (block == nullptr) std::abort();
    return block;
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size != 0 ? size : 1); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size != 0 ? size : 1); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }

namespace std {

[[noreturn]] void __throw_bad_alloc() { std::abort(); }
[[noreturn]] void __throw_bad_array_new_length() { std::abort(); }
[[noreturn]] void __throw_length_error(const char*) { std::abort(); }
[[noreturn]] void __throw_logic_error(const char*) { std::abort(); }
[[noreturn]] void __throw_out_of_range_fmt(const char*, ...) { std::abort(); }
[[noreturn]] void __throw_bad_function_call() { std::abort(); }
[[noreturn]] void __throw_system_error(int) { std::abort(); }

}  // namespace std

namespace __gnu_cxx {

[[noreturn]] void __verbose_terminate_handler() { std::abort(); }

}  // namespace __gnu_cxx
