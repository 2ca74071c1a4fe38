// Forced into every C++ file of the Windows build (top CMakeLists.txt). mingw's headers declare
// most of the system C runtime's functions without dllimport, so the linker gives each one an
// 8-byte jump stub that every call goes through. Declared dllimport here, after the headers' own
// declarations (a later declaration without it would drop it), a call reads the import table
// directly: 1 byte more a call, 8 bytes less a function.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
__declspec(dllimport) void abort(void);
__declspec(dllimport) void exit(int);
__declspec(dllimport) void* malloc(size_t);
__declspec(dllimport) void* calloc(size_t, size_t);
__declspec(dllimport) void free(void*);
__declspec(dllimport) FILE* fopen(const char*, const char*);
__declspec(dllimport) int fclose(FILE*);
__declspec(dllimport) int fflush(FILE*);
__declspec(dllimport) int fseek(FILE*, long, int);
__declspec(dllimport) int fputs(const char*, FILE*);
__declspec(dllimport) size_t fwrite(const void*, size_t, size_t, FILE*);
__declspec(dllimport) int remove(const char*);
__declspec(dllimport) char* strerror(int);
__declspec(dllimport) int strcmp(const char*, const char*);
__declspec(dllimport) size_t strlen(const char*);
__declspec(dllimport) int* _errno(void);
__declspec(dllimport) _onexit_t _onexit(_onexit_t);
}
