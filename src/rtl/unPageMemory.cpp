#include "unPageMemory.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#endif

void* AllocatePages(std::size_t bytes) {
    if (bytes == 0) {
        return nullptr;
    }
#if defined(_WIN32)
    void* pages = ::VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (pages == nullptr) {
        throw std::bad_alloc();
    }
#else
    void* pages = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) {
        throw std::bad_alloc();
    }
#endif
    return pages;
}

void FreePages(void* pages, std::size_t bytes) noexcept {
    if (pages == nullptr) {
        return;
    }
#if defined(_WIN32)
    static_cast<void>(bytes);
    ::VirtualFree(pages, 0, MEM_RELEASE);
#else
    ::munmap(pages, bytes);
#endif
}
