// libstylara-signal-mask-guard.so: preloaded into the emulated command ahead of umockdev's preload
// library, it keeps each thread's signal mask its own across umockdev's wrapped calls.
//
// umockdev's preload library (0.17) blocks every signal around its path look-ups and keeps the
// mask to restore in one static variable for all threads, written before it takes its lock. When
// two threads with different masks go through it at the same time, the one that finishes first
// restores the other one's mask. The Wayland desktop's service thread blocks every signal; when
// it wins, the program's thread is left with every signal blocked for good, so a SIGTERM stays
// pending and the program never ends.
//
// Here the mask changes made from inside umockdev's library are kept per thread, innermost last:
// a call that blocks and asks for the old mask records the thread's own one, and the call that
// restores (no old mask asked for) sets the recorded one, whatever mask umockdev hands it. Every
// other caller goes straight to the C library.
#include <dlfcn.h>
#include <errno.h>
#include <link.h>
#include <signal.h>
#include <stdint.h>
#include <string.h>

namespace {

using MaskFunction = int (*)(int, const sigset_t*, sigset_t*);

constexpr int kMaxDepth = 8;    // umockdev nests two at most (a path look-up, an ioctl)
constexpr int kMaxSegments = 8; // umockdev's executable segments

struct SavedMasks {
    sigset_t masks[kMaxDepth];
    int32_t depth; // may pass kMaxDepth: the pairs still match, the deepest go unrecorded
};

struct Segment {
    uintptr_t start;
    uintptr_t end;
};

thread_local SavedMasks tSaved;

// Filled once, by the constructor (before the command starts any thread).
Segment gUmockdev[kMaxSegments];
int32_t gUmockdevSegments = 0;
MaskFunction gNext = nullptr;

MaskFunction next() {
    MaskFunction found = __atomic_load_n(&gNext, __ATOMIC_ACQUIRE);
    if (found == nullptr) {
        // Called before the constructor ran (another library's constructor): look it up now.
        found = reinterpret_cast<MaskFunction>(dlsym(RTLD_NEXT, "pthread_sigmask"));
        __atomic_store_n(&gNext, found, __ATOMIC_RELEASE);
    }
    return found;
}

int noteUmockdev(dl_phdr_info* info, size_t, void*) {
    if (info->dlpi_name == nullptr || strstr(info->dlpi_name, "libumockdev-preload") == nullptr)
        return 0;
    for (int i = 0; i < info->dlpi_phnum && gUmockdevSegments < kMaxSegments; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        if (header.p_type != PT_LOAD || (header.p_flags & PF_X) == 0)
            continue;
        uintptr_t start = info->dlpi_addr + header.p_vaddr;
        gUmockdev[gUmockdevSegments++] = Segment{start, start + header.p_memsz};
    }
    return 1;
}

__attribute__((constructor)) void findUmockdev() {
    next();
    dl_iterate_phdr(noteUmockdev, nullptr);
}

bool fromUmockdev(const void* returnAddress) {
    uintptr_t at = reinterpret_cast<uintptr_t>(returnAddress);
    for (int32_t i = 0; i < gUmockdevSegments; ++i)
        if (at >= gUmockdev[i].start && at < gUmockdev[i].end)
            return true;
    return false;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int pthread_sigmask(int how, const sigset_t* set,
                                                                      sigset_t* old) {
    MaskFunction real = next();
    if (real == nullptr)
        return EINVAL;
    if (!fromUmockdev(__builtin_return_address(0)))
        return real(how, set, old);
    SavedMasks& saved = tSaved;
    if (old != nullptr) {
        // Blocking: this thread's own mask is what the matching restore sets again. It is
        // taken into a local first: umockdev's place for it may be written by another thread.
        sigset_t mine;
        int result = real(how, set, &mine);
        if (result == 0) {
            if (saved.depth < kMaxDepth)
                saved.masks[saved.depth] = mine;
            ++saved.depth;
            *old = mine;
        }
        return result;
    }
    if (how == SIG_SETMASK && set != nullptr && saved.depth > 0) {
        --saved.depth;
        if (saved.depth < kMaxDepth)
            return real(SIG_SETMASK, &saved.masks[saved.depth], nullptr);
    }
    return real(how, set, old);
}
