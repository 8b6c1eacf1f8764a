// Preloaded into the programs of scripts/tsan-tests: Qt is not built with
// ThreadSanitizer, so the sanitizer sees neither Qt's mutexes nor the hand-over of queued
// calls between threads nor a thread's end, and reports every access they order as a
// race. This library takes the calls into Qt's mutex, wait-condition, posting and thread
// functions, calls Qt's own, and tells the sanitizer what they did:
//  - a mutex is acquired after it is locked and released before it is unlocked (a
//    wait releases it before and acquires it after; Qt 6's inline lock, which tells the
//    sanitizer itself, is told unlocked for the wait);
//  - a wait condition's wake and a semaphore's release are released, and acquired by
//    the waiter woken and the acquire that takes them;
//  - whatever posts to another thread (a queued signal, invokeMethod, a meta method's
//    invoke, postEvent, deleteLater, moveToThread) first acquires what every thread
//    released once Qt made its event dispatcher (at started: the post's wake-up writes
//    to it), then
//    releases one shared object before and after, and every delivered event
//    acquires it (Qt's event-notify callback), so a slot sees what was written before
//    its post, and a later event what the post itself read and wrote;
//    the copy of a queued argument (made inside Qt, after the post began) releases it
//    again (Qt 5: the copy constructor a type registers is wrapped; Qt 6: the one each
//    registered type's interface holds), and so does each block the posting thread
//    allocates meanwhile (the sanitizer's allocation hook) and the post's wake-up;
//  - (Qt 6) a function handed to the thread pool acquires, before it runs, what its
//    start released (the task Qt allocates there included);
//  - (Qt 6) Qt Quick's image reader acquires it as it looks up a job's image provider:
//    the job was queued under the reader's mutex, held across the post announcing it;
//  - an object's destruction and removePostedEvents acquire it too: the events they
//    remove undelivered, and their argument copies, are freed there;
//  - Qt Core's memmove and memcpy into a block allocated while a thread posted (the
//    posted-event list a receiver compacts with entries it has not taken yet), and the
//    block's free, acquire and release an object of their own; a thread counts as
//    posting from its finished signal to its exit;
//  - (Qt 6) the thread pool's lists: Qt Core's moves, reallocations and frees on a
//    pooled thread between tasks, and on the thread starting a task, are ordered as under
//    the pool's lock;
//  - a functor handed to invokeMethod releases its own object once it has run, and its
//    destruction and a blocking caller's return acquire it;
//  - QThread::quit and exit release what the ending thread acquires as it finishes;
//  - glib's wake-up files: made, written (by posting threads) and closed in that order;
//  - (Qt 6) a child process started with a clone that shares memory bypasses the
//    sanitizer's clone interceptor, which cannot run in such a child;
//  - a QThread's end releases the thread twice: at its finished signal (connected first
//    when the thread object is made, or, for one Qt made itself, when it is started or
//    runs pooled work), which queued receivers of finished acquire, and at its exit,
//    after the deferred deletes Qt runs behind finished; QThread::wait and isFinished,
//    once the thread has ended, wait for that exit and acquire both.
// Built twice, against Qt 5 and Qt 6 (ZMX_TSAN_QT_VERSION "Qt_5" or "Qt_6"), linked to
// neither: each takes only its own Qt's versioned symbols, so both may be preloaded into
// any program. Built without the sanitizer; in a program without it or without its Qt it
// does nothing.
#include <QDeadlineTimer>
#include <QMetaType>
#include <QObject>

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <functional>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

extern "C" {
void __tsan_acquire(void* address) __attribute__((weak));
void __tsan_release(void* address) __attribute__((weak));
void __tsan_mutex_pre_lock(void* address, unsigned flags) __attribute__((weak));
void __tsan_mutex_post_lock(void* address, unsigned flags, int recursion) __attribute__((weak));
void __tsan_mutex_pre_unlock(void* address, unsigned flags) __attribute__((weak));
void __tsan_mutex_post_unlock(void* address, unsigned flags) __attribute__((weak));
int __sanitizer_install_malloc_and_free_hooks(void (*allocated)(const volatile void*, size_t),
                                              void (*freed)(const volatile void*)) __attribute__((weak));
}

namespace {

const char* const QT_VERSION_TAG = ZMX_TSAN_QT_VERSION;

// Released by every thread once Qt has made its event dispatcher (at its started signal),
// acquired by every post: the post's wake-up writes to that dispatcher's event file.
char gDispatcherMade;

void Acquire(void* address) {
  if (__tsan_acquire) __tsan_acquire(address);
}
void Release(void* address) {
  if (__tsan_release) __tsan_release(address);
}

void* QtSymbol(const char* name) { return dlvsym(RTLD_DEFAULT, name, QT_VERSION_TAG); }

template <class tFunction>
tFunction QtNext(const char* name) {
  return reinterpret_cast<tFunction>(dlvsym(RTLD_NEXT, name, QT_VERSION_TAG));
}

// Qt 6's inline QMutex::lock and unlock tell the sanitizer in instrumented code, but
// QWaitCondition::wait unlocks and locks the mutex inside Qt, unseen: the sanitizer would
// take the mutex as still held by the waiter. Told around a wait called from instrumented
// code (a caller outside Qt's libraries); Qt's own waits lock their mutexes unseen anyway.
#if ZMX_TSAN_QT_MAJOR == 6
thread_local int tWaitDepth = 0;

bool CalledFromQt(const void* returnAddress) {
  Dl_info info{};
  if (!dladdr(returnAddress, &info) || !info.dli_fname) return true;
  return std::strstr(info.dli_fname, "/libQt6") != nullptr;
}

struct sWaitUnlocked {
  sWaitUnlocked(void* mutex, const void* caller)
      : mMutex(tWaitDepth++ == 0 && __tsan_mutex_pre_unlock && !CalledFromQt(caller) ? mutex : nullptr) {
    if (!mMutex) return;
    __tsan_mutex_pre_unlock(mMutex, 0);
    __tsan_mutex_post_unlock(mMutex, 0);
  }
  ~sWaitUnlocked() {
    --tWaitDepth;
    if (!mMutex) return;
    __tsan_mutex_pre_lock(mMutex, 0);
    __tsan_mutex_post_lock(mMutex, 0, 0);
  }
  void* const mMutex;
};
#else
struct sWaitUnlocked {
  sWaitUnlocked(void*, const void*) {}
};
#endif

// ---- Blocks allocated while a thread posts

// Qt allocates what it hands to the receiving thread (the event of a queued call, the
// copies of its arguments, the posted-event list's room, a pooled task) inside the post,
// after the post began and before the receiver can take it. The sanitizer's own
// allocation hooks release the post's object after each block a posting thread allocates
// and before each it frees, so the receiver that acquires it sees the block made; the
// allocator itself is left alone.
thread_local int tPostDepth __attribute__((tls_model("initial-exec"))) = 0;
thread_local char* tHandedOver __attribute__((tls_model("initial-exec"))) = nullptr;
// From a thread's finished signal to its exit it posts its end (finished to queued
// receivers, Qt's own clean-up): counted as posting throughout.
thread_local bool tEnding __attribute__((tls_model("initial-exec"))) = false;

char gPosted;

// The Qt 6 thread pool's own lists (its queue, its waiting and expired threads) are
// changed under its mutex (inline, unseen) by the thread that starts a task and by pooled
// threads between tasks: Qt Core's moves, reallocations and frees there are ordered as
// under that lock. A pooled thread is known by the name Qt gives it.
char gPoolStart;
char gPoolLock;
thread_local bool tPooledThread __attribute__((tls_model("initial-exec"))) = false;
thread_local bool tInPooledTask __attribute__((tls_model("initial-exec"))) = false;
bool UnderPoolLock() { return tHandedOver == &gPoolStart || (tPooledThread && !tInPooledTask); }

// Blocks allocated while a thread posts are noted too: Qt moves and copies what lies in
// them (the posted-event list's entries, the thread pool's queue) under its own locks,
// unseen, on both sides: the receiving thread compacts the list a post grew, with entries
// of posts it has not delivered yet, and the next post grows it again. Qt Core's memmove
// and memcpy into a noted block, and the block's free, acquire what such moves released
// before; each releases once done. One slot per address hash: a block that loses its slot
// to another is no longer told.
constexpr int HANDED_BITS = 18;
std::array<std::atomic<uintptr_t>, size_t(1) << HANDED_BITS> gHandedBlocks;
char gHandedMoves;

std::atomic<uintptr_t>& HandedSlot(uintptr_t block) {
  return gHandedBlocks[size_t(((block >> 4) * 0x9E3779B97F4A7C15ull) >> (64 - HANDED_BITS))];
}
bool Handed(uintptr_t block) { return block && HandedSlot(block).load(std::memory_order_relaxed) == block; }

void AllocatedWhilePosting(const volatile void* block, size_t) {
  if (UnderPoolLock()) Release(&gPoolLock);
  if (tPostDepth == 0 || !block) return;
  HandedSlot(uintptr_t(block)).store(uintptr_t(block), std::memory_order_relaxed);
  Release(&gHandedMoves);
  Release(tHandedOver ? tHandedOver : &gPosted);
}

// A noted block's free acquires the moves into it. A block freed while posting releases:
// a buffer Qt grew (the posted-event list) is freed after its contents were copied into
// the new one.
void FreedWhilePosting(const volatile void* block) {
  if (UnderPoolLock()) Acquire(&gPoolLock);
  uintptr_t address = uintptr_t(block);
  if (Handed(address)) {
    Acquire(&gHandedMoves);
    HandedSlot(address).compare_exchange_strong(address, 0, std::memory_order_relaxed);
  }
  if (tPostDepth > 0 && block) Release(tHandedOver ? tHandedOver : &gPosted);
}

struct sAllocationHook {
  sAllocationHook() {
    if (QtSymbol("_ZN7QThread5startENS_8PriorityE") && __tsan_release && __sanitizer_install_malloc_and_free_hooks)
      __sanitizer_install_malloc_and_free_hooks(&AllocatedWhilePosting, &FreedWhilePosting);
  }
} gAllocationHook;

// Marks a thread as handing work over other than by a post (the thread pool's start):
// blocks it allocates meanwhile release handedOver.
struct sPosting {
  explicit sPosting(char* handedOver) : mOuter(tHandedOver) {
    ++tPostDepth;
    tHandedOver = handedOver;
  }
  ~sPosting() {
    tHandedOver = mOuter;
    --tPostDepth;
  }
  sPosting(const sPosting&) = delete;
  sPosting& operator=(const sPosting&) = delete;
  char* const mOuter;
};

bool EventDelivered(void**) {
  Acquire(&gPosted);
  return false;  // delivered as usual
}

struct sRegister {
  sRegister() {
    using tRegister = bool (*)(int, bool (*)(void**));
    if (auto registerCallback =
            reinterpret_cast<tRegister>(QtSymbol("_ZN9QInternal16registerCallbackENS_8CallbackEPFbPPvE")))
      registerCallback(0 /* QInternal::EventNotifyCallback */, &EventDelivered);
  }
} gRegister;

// ---- Links of Qt's and glib's libraries pointed at the shim

// The jump slot of symbol in the object loaded from a path containing name, and whether
// it lies in the object's relocated, then read-only, data.
struct sJumpSlot {
  void** mSlot = nullptr;
  bool mReadOnly = false;
};
sJumpSlot JumpSlot(const char* name, const char* symbol) {
  struct sSearch {
    const char* mName;
    const char* mSymbol;
    sJumpSlot mFound;
  } search{name, symbol, {}};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto* search = static_cast<sSearch*>(data);
        if (!info->dlpi_name || !std::strstr(info->dlpi_name, search->mName)) return 0;
        const ElfW(Dyn)* dynamic = nullptr;
        uintptr_t relroStart = 0;
        uintptr_t relroEnd = 0;
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          if (info->dlpi_phdr[i].p_type == PT_DYNAMIC)
            dynamic = reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
          if (info->dlpi_phdr[i].p_type == PT_GNU_RELRO) {
            relroStart = info->dlpi_addr + info->dlpi_phdr[i].p_vaddr;
            relroEnd = relroStart + info->dlpi_phdr[i].p_memsz;
          }
        }
        if (!dynamic) return 0;
        const ElfW(Rela)* relocations = nullptr;
        size_t relocationBytes = 0;
        const ElfW(Sym)* symbols = nullptr;
        const char* strings = nullptr;
        for (const ElfW(Dyn)* entry = dynamic; entry->d_tag != DT_NULL; ++entry) {
          if (entry->d_tag == DT_JMPREL) relocations = reinterpret_cast<const ElfW(Rela)*>(entry->d_un.d_ptr);
          if (entry->d_tag == DT_PLTRELSZ) relocationBytes = entry->d_un.d_val;
          if (entry->d_tag == DT_SYMTAB) symbols = reinterpret_cast<const ElfW(Sym)*>(entry->d_un.d_ptr);
          if (entry->d_tag == DT_STRTAB) strings = reinterpret_cast<const char*>(entry->d_un.d_ptr);
        }
        if (!relocations || !symbols || !strings) return 1;
        for (size_t i = 0; i < relocationBytes / sizeof(ElfW(Rela)); ++i) {
          const ElfW(Rela)& relocation = relocations[i];
          if (ELF64_R_TYPE(relocation.r_info) != R_X86_64_JUMP_SLOT) continue;
          if (std::strcmp(strings + symbols[ELF64_R_SYM(relocation.r_info)].st_name, search->mSymbol) != 0) continue;
          const uintptr_t slot = info->dlpi_addr + relocation.r_offset;
          search->mFound = {reinterpret_cast<void**>(slot), slot >= relroStart && slot < relroEnd};
          return 1;
        }
        return 1;
      },
      &search);
  return search.mFound;
}

// Points a jump slot at replacement. The function it replaces is looked up by name (a
// lazily bound slot holds the binder's stub, not the function).
bool Redirect(const sJumpSlot& slot, void* replacement) {
  if (!slot.mSlot) return false;
  if (!slot.mReadOnly) {
    __atomic_store_n(slot.mSlot, replacement, __ATOMIC_RELEASE);
    return true;
  }
  const long page = sysconf(_SC_PAGESIZE);
  void* start = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(slot.mSlot) & ~uintptr_t(page - 1));
  if (mprotect(start, size_t(page), PROT_READ | PROT_WRITE) != 0) return false;
  *slot.mSlot = replacement;
  mprotect(start, size_t(page), PROT_READ);
  return true;
}

// This shim's Qt Core in the program (both shims may be preloaded into one program).
bool QtCoreLoaded() { return __tsan_acquire && QtSymbol("_ZN7QThread5startENS_8PriorityE") != nullptr; }

// ---- Child processes (Qt 6)

// Qt 6's QProcess starts a child with clone(CLONE_VM | CLONE_VFORK): the child runs on
// the parent's memory until it execs. The sanitizer's clone interceptor (clang 14) treats
// every clone as a fork and redoes its own thread state in the child, in memory it shares
// with the parent, which then fails the sanitizer's own check and ends the program. Qt
// Core's link to clone is pointed here: a clone that shares memory goes to the C library
// directly (the parent is held until the exec, so there is nothing to tell), any other to
// the interceptor.
#if ZMX_TSAN_QT_MAJOR == 6
using tClone = int (*)(int (*)(void*), void*, int, void*, ...);
tClone gInterceptedClone = nullptr;
tClone gLibcClone = nullptr;

int CloneSharingMemory(int (*function)(void*), void* stack, int flags, void* argument, pid_t* parentTid, void* tls,
                       pid_t* childTid) {
  const tClone clone = (flags & CLONE_VM) ? gLibcClone : gInterceptedClone;
  return clone(function, stack, flags, argument, parentTid, tls, childTid);
}

struct sCloneRedirect {
  sCloneRedirect() {
    if (!__tsan_acquire) return;  // a program without the sanitizer
    gLibcClone = reinterpret_cast<tClone>(dlsym(RTLD_NEXT, "clone"));
    gInterceptedClone = reinterpret_cast<tClone>(dlsym(RTLD_DEFAULT, "clone"));
    if (!gLibcClone || !gInterceptedClone) return;
    Redirect(JumpSlot("/libQt6Core.so", "clone"), reinterpret_cast<void*>(&CloneSharingMemory));
  }
} gCloneRedirect;
#endif

// ---- glib's event-loop wake-up

// A thread's glib dispatcher wakes through an eventfd the thread makes and, at its end,
// closes; other threads write to it once they have found the dispatcher through Qt's
// atomics (unseen). glib's links to eventfd, write and close are pointed here: a write to
// a wake-up file acquires its making and releases the file, which its close acquires
// (the file, non-blocking, is drained before it is closed).
// Posting threads are not ordered among themselves by this.
using tEventFd = int (*)(unsigned int, int);
using tWrite = ssize_t (*)(int, const void*, size_t);
using tClose = int (*)(int);
using tRead = ssize_t (*)(int, void*, size_t);
tEventFd gEventFd = nullptr;
tRead gRead = nullptr;
tWrite gWrite = nullptr;
tClose gClose = nullptr;
struct sWakeUpFile {
  std::atomic<bool> mOpen{false};
  std::atomic<bool> mNonBlocking{false};
  char mMade = 0;
  char mWritten = 0;
};
constexpr int WAKE_UP_FILES = 4096;
std::array<sWakeUpFile, WAKE_UP_FILES> gWakeUpFiles;

sWakeUpFile* WakeUpFile(int fd) {
  if (fd < 0 || fd >= WAKE_UP_FILES || !gWakeUpFiles[size_t(fd)].mOpen.load(std::memory_order_acquire))
    return nullptr;
  return &gWakeUpFiles[size_t(fd)];
}
int WakeUpFileMade(unsigned int initial, int flags) {
  const int fd = gEventFd(initial, flags);
  if (fd >= 0 && fd < WAKE_UP_FILES) {
    Release(&gWakeUpFiles[size_t(fd)].mMade);
    gWakeUpFiles[size_t(fd)].mNonBlocking.store((flags & O_NONBLOCK) != 0, std::memory_order_relaxed);
    gWakeUpFiles[size_t(fd)].mOpen.store(true, std::memory_order_release);
  }
  return fd;
}
ssize_t WakeUpWritten(int fd, const void* data, size_t size) {
  sWakeUpFile* file = WakeUpFile(fd);
  if (file) Acquire(&file->mMade);
  // A post wakes its receiver once it has queued the event (Qt 5 copies it into the
  // receiver's list there): what the post did so far is released with the wake-up.
  if (file && tPostDepth > 0) Release(&gPosted);
  const ssize_t written = gWrite(fd, data, size);
  if (file) Release(&file->mWritten);
  return written;
}
int WakeUpClosed(int fd) {
  if (sWakeUpFile* file = WakeUpFile(fd)) {
    // Drained first: the sanitizer's read of the file acquires what its writes released,
    // up to a write whose wake-up already woke this thread to its end.
    uint64_t count = 0;
    if (file->mNonBlocking.load(std::memory_order_relaxed)) (void)gRead(fd, &count, sizeof count);
    Acquire(&file->mWritten);
    file->mOpen.store(false, std::memory_order_release);
  }
  return gClose(fd);
}

struct sWakeUpRedirect {
  sWakeUpRedirect() {
    if (!QtCoreLoaded()) return;
    gEventFd = reinterpret_cast<tEventFd>(dlsym(RTLD_DEFAULT, "eventfd"));
    gWrite = reinterpret_cast<tWrite>(dlsym(RTLD_DEFAULT, "write"));
    gClose = reinterpret_cast<tClose>(dlsym(RTLD_DEFAULT, "close"));
    gRead = reinterpret_cast<tRead>(dlsym(RTLD_DEFAULT, "read"));
    if (!gEventFd || !gWrite || !gClose || !gRead) return;
    // A second shim in the program finds the slots already taken: glib is told once.
    const sJumpSlot made = JumpSlot("/libglib-2.0.so", "eventfd");
    if (!made.mSlot || *made.mSlot == reinterpret_cast<void*>(&WakeUpFileMade)) return;
    Redirect(made, reinterpret_cast<void*>(&WakeUpFileMade));
    Redirect(JumpSlot("/libglib-2.0.so", "write"), reinterpret_cast<void*>(&WakeUpWritten));
    Redirect(JumpSlot("/libglib-2.0.so", "close"), reinterpret_cast<void*>(&WakeUpClosed));
  }
} gWakeUpRedirect;


// ---- Qt Core's moves within handed-over blocks

// Qt Core's links to memmove and memcpy are pointed here. A move into a noted block (its
// start, or the data after a Qt 5 or Qt 6 array header) acquires the moves before it, and
// any move made while posting releases what the post did so far; all other moves go
// straight on, so the sanitizer still credits them to Qt.
using tMove = void* (*)(void*, const void*, size_t);
tMove gMemmove = nullptr;
tMove gMemcpy = nullptr;

bool IntoHandedBlock(const void* to) {
  const uintptr_t at = uintptr_t(to);
  return Handed(at) || Handed(at - 16) || Handed(at - 24);
}
void* MovedInOrder(tMove move, void* to, const void* from, size_t size) {
  const bool handed = IntoHandedBlock(to);
  const bool pool = UnderPoolLock();
  if (handed) Acquire(&gHandedMoves);
  if (pool) Acquire(&gPoolLock);
  void* moved = move(to, from, size);
  if (pool) Release(&gPoolLock);
  Release(&gHandedMoves);
  if (tPostDepth > 0) Release(tHandedOver ? tHandedOver : &gPosted);
  return moved;
}
void* QtCoreMemmove(void* to, const void* from, size_t size) {
  if (tPostDepth == 0 && !tPooledThread && !IntoHandedBlock(to)) [[clang::musttail]] return gMemmove(to, from, size);
  return MovedInOrder(gMemmove, to, from, size);
}
void* QtCoreMemcpy(void* to, const void* from, size_t size) {
  if (tPostDepth == 0 && !tPooledThread && !IntoHandedBlock(to)) [[clang::musttail]] return gMemcpy(to, from, size);
  return MovedInOrder(gMemcpy, to, from, size);
}

// (Qt 6) Qt Core's reallocations as under the pool's lock, and the names it gives threads.
using tRealloc = void* (*)(void*, size_t);
tRealloc gRealloc = nullptr;
void* QtCoreRealloc(void* block, size_t size) {
  if (!UnderPoolLock()) [[clang::musttail]] return gRealloc(block, size);
  Acquire(&gPoolLock);
  void* grown = gRealloc(block, size);
  Release(&gPoolLock);
  return grown;
}
using tPrctl = int (*)(int, unsigned long, unsigned long, unsigned long, unsigned long);
tPrctl gPrctl = nullptr;
int QtCorePrctl(int option, unsigned long a2, unsigned long a3, unsigned long a4, unsigned long a5) {
  if (option == PR_SET_NAME && a2 && std::strcmp(reinterpret_cast<const char*>(a2), "Thread (pooled)") == 0)
    tPooledThread = true;
  return gPrctl(option, a2, a3, a4, a5);
}

struct sMoveRedirect {
  sMoveRedirect() {
    if (!QtCoreLoaded()) return;
    gMemmove = reinterpret_cast<tMove>(dlsym(RTLD_DEFAULT, "memmove"));
    gMemcpy = reinterpret_cast<tMove>(dlsym(RTLD_DEFAULT, "memcpy"));
    if (!gMemmove || !gMemcpy) return;
    const char* const core = ZMX_TSAN_QT_MAJOR == 6 ? "/libQt6Core.so" : "/libQt5Core.so";
    Redirect(JumpSlot(core, "memmove"), reinterpret_cast<void*>(&QtCoreMemmove));
    Redirect(JumpSlot(core, "memcpy"), reinterpret_cast<void*>(&QtCoreMemcpy));
#if ZMX_TSAN_QT_MAJOR == 6
    gRealloc = reinterpret_cast<tRealloc>(dlsym(RTLD_DEFAULT, "realloc"));
    gPrctl = reinterpret_cast<tPrctl>(dlsym(RTLD_DEFAULT, "prctl"));
    if (gRealloc) Redirect(JumpSlot(core, "realloc"), reinterpret_cast<void*>(&QtCoreRealloc));
    if (gPrctl) Redirect(JumpSlot(core, "prctl"), reinterpret_cast<void*>(&QtCorePrctl));
#endif
  }
} gMoveRedirect;

// ---- Thread ends

// One per thread object: the ending thread releases it once it has ended entirely (after
// the deferred deletes Qt runs behind finished), and a waiter acquires it then.
struct sThreadEnd {
  std::atomic<bool> mStarted{false};
  std::atomic<bool> mEnded{false};
  std::atomic<bool> mWatched{true};  // until the thread object goes (its connections with it)
  char mQuit = 0;  // released by quit and exit, acquired as the thread finishes
};
std::mutex gThreadLock;
std::map<const void*, sThreadEnd*> gThreadEnds;  // never freed: an ending thread may outlive its object

sThreadEnd* ThreadEndOf(const void* thread) {
  std::lock_guard<std::mutex> lock(gThreadLock);
  const auto found = gThreadEnds.find(thread);
  return found == gThreadEnds.end() ? nullptr : found->second;
}

// Runs when the thread exits, after Qt's finish.
void ThreadExited(void* value) {
  sThreadEnd* end = static_cast<sThreadEnd*>(value);
  if (tEnding) {
    tEnding = false;
    --tPostDepth;
  }
  Release(end);
  end->mEnded.store(true, std::memory_order_release);
}

pthread_key_t ThreadExitKey() {
  static pthread_key_t key;
  static const bool made = pthread_key_create(&key, &ThreadExited) == 0;
  (void)made;
  return key;
}

// Once the thread is known to have ended: the rest of its exit is short.
void AcquireThreadEnd(const void* thread) {
  sThreadEnd* end = ThreadEndOf(thread);
  if (!end || !end->mStarted.load(std::memory_order_acquire)) return;
  for (int spins = 0; !end->mEnded.load(std::memory_order_acquire) && spins < 100000; ++spins) sched_yield();
  Acquire(end);
}

// Connected directly to a thread's finished signal: runs on the ending thread after its
// run() and before any queued receiver of finished is posted (being connected first).
struct sFinished : QtPrivate::QSlotObjectBase {
  sFinished(void* thread, sThreadEnd* end) : QSlotObjectBase(&Impl), mThread(thread), mEnd(end) {}
  static void Impl(int which, QtPrivate::QSlotObjectBase* self, QObject*, void**, bool* ret) {
    sFinished* finished = static_cast<sFinished*>(self);
    if (which == Destroy) {
      finished->mEnd->mWatched.store(false, std::memory_order_release);
      delete finished;
    } else if (which == Call) {
      Acquire(&finished->mEnd->mQuit);
      if (!tEnding) {
        tEnding = true;
        ++tPostDepth;
      }
      pthread_setspecific(ThreadExitKey(), finished->mEnd);
      Release(finished->mThread);
      Release(&gPosted);
    } else if (which == Compare && ret) {
      *ret = false;
    }
  }
  void* mThread;
  sThreadEnd* mEnd;
};

// Connected directly to a thread's started signal: runs on the new thread once Qt has
// made its event dispatcher.
struct sStarted : QtPrivate::QSlotObjectBase {
  sStarted() : QSlotObjectBase(&Impl) {}
  static void Impl(int which, QtPrivate::QSlotObjectBase* self, QObject*, void**, bool* ret) {
    if (which == Destroy) {
      delete static_cast<sStarted*>(self);
    } else if (which == Call) {
      Release(&gDispatcherMade);
    } else if (which == Compare && ret) {
      *ret = false;
    }
  }
};

sThreadEnd* WatchThreadEnd(void* thread) {
  // QObject::connectImpl returns a QMetaObject::Connection (one pointer) through a
  // hidden result pointer.
  using tConnect = void (*)(void* result, const void* sender, void** signal, const void* receiver, void** slotPointer,
                            QtPrivate::QSlotObjectBase* slot, int type, const int* types, const void* metaObject);
  using tDestroy = void (*)(void*);
  static const auto connect = reinterpret_cast<tConnect>(QtSymbol(
      "_ZN7QObject11connectImplEPKS_PPvS1_S3_PN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPKiPK11QMetaObject"));
  static const auto destroy = reinterpret_cast<tDestroy>(QtSymbol("_ZN11QMetaObject10ConnectionD1Ev"));
  static void* const finished = QtSymbol("_ZN7QThread8finishedENS_14QPrivateSignalE");
  static void* const started = QtSymbol("_ZN7QThread7startedENS_14QPrivateSignalE");
  static void* const metaObject = QtSymbol("_ZN7QThread16staticMetaObjectE");
  if (!connect || !destroy || !finished || !started || !metaObject) return nullptr;
  sThreadEnd* end = new sThreadEnd;
  {
    std::lock_guard<std::mutex> lock(gThreadLock);
    gThreadEnds[thread] = end;
  }
  void* signal[2] = {finished, nullptr};  // a pointer to a non-virtual member function
  alignas(void*) unsigned char connection[sizeof(void*)];
  connect(connection, thread, signal, thread, nullptr, new sFinished(thread, end), Qt::DirectConnection, nullptr,
          metaObject);
  destroy(connection);
  void* startedSignal[2] = {started, nullptr};
  connect(connection, thread, startedSignal, thread, nullptr, new sStarted, Qt::DirectConnection, nullptr, metaObject);
  destroy(connection);
  return end;
}

// A thread object Qt made itself (QThread::create, a pooled thread) is watched once it is
// seen starting or running; an object at the address of one gone is watched anew.
sThreadEnd* WatchedEndOf(void* thread) {
  sThreadEnd* end = ThreadEndOf(thread);
  return end && end->mWatched.load(std::memory_order_acquire) ? end : WatchThreadEnd(thread);
}

#if ZMX_TSAN_QT_MAJOR == 6
// On a running thread Qt made itself: its end watched from here on.
void WatchCurrentThread() {
  using tCurrent = void* (*)();
  static const auto current = reinterpret_cast<tCurrent>(QtSymbol("_ZN7QThread13currentThreadEv"));
  void* thread = current ? current() : nullptr;
  if (!thread) return;
  sThreadEnd* end = ThreadEndOf(thread);
  if (end && end->mWatched.load(std::memory_order_acquire)) return;
  if ((end = WatchThreadEnd(thread))) end->mStarted.store(true, std::memory_order_release);
}
#endif

// ---- Functors handed to invokeMethod

struct sInvokedSlot : QtPrivate::QSlotObjectBase {
  sInvokedSlot(QtPrivate::QSlotObjectBase* inner, void* blockingCaller)
      : QSlotObjectBase(&Impl), mInner(inner), mBlockingCaller(blockingCaller) {}
  static void Impl(int which, QtPrivate::QSlotObjectBase* self, QObject* receiver, void** arguments, bool* ret) {
    sInvokedSlot* slot = static_cast<sInvokedSlot*>(self);
    if (which == Destroy) {
      Acquire(slot);
      slot->mInner->destroyIfLastRef();
      delete slot;
    } else if (which == Call) {
      slot->mInner->call(receiver, arguments);
      Release(slot);
      if (slot->mBlockingCaller) Release(slot->mBlockingCaller);
    } else if (which == Compare && ret) {
      *ret = false;
    }
  }
  QtPrivate::QSlotObjectBase* mInner;
  void* mBlockingCaller;  // on the stack of a caller that waits for the call
};

// ---- Copies of queued arguments (Qt 5 registers a copy constructor per type)

#if ZMX_TSAN_QT_MAJOR == 5
using tConstructor = void* (*)(void*, const void*);
constexpr size_t COPY_SLOTS = 1024;
std::array<tConstructor, COPY_SLOTS> gConstructors{};
std::mutex gConstructorLock;
size_t gConstructorCount = 0;

template <size_t N>
void* CopyThenRelease(void* where, const void* copy) {
  void* made = gConstructors[N](where, copy);
  Release(&gPosted);
  return made;
}
template <size_t... N>
constexpr std::array<tConstructor, sizeof...(N)> MakeCopySlots(std::index_sequence<N...>) {
  return {{&CopyThenRelease<N>...}};
}
const std::array<tConstructor, COPY_SLOTS> gCopySlots = MakeCopySlots(std::make_index_sequence<COPY_SLOTS>());

// The same wrapper for every registration of one constructor.
tConstructor WrapConstructor(tConstructor real) {
  if (!real) return real;
  std::lock_guard<std::mutex> lock(gConstructorLock);
  for (size_t i = 0; i < gConstructorCount; ++i)
    if (gConstructors[i] == real) return gCopySlots[i];
  if (gConstructorCount == COPY_SLOTS) return real;
  gConstructors[gConstructorCount] = real;
  return gCopySlots[gConstructorCount++];
}
#else
// Qt 6 keeps a type's copy constructor in the type's interface (made in the library that
// uses the type) and calls it from inside Qt: each registered type's is replaced by one
// that calls it and then releases. Registered types are looked for before and after each
// post; types whose copy is a plain memory copy (no constructor) are copied by memcpy,
// which the sanitizer sees as Qt's own.
using tCopy = QtPrivate::QMetaTypeInterface::CopyCtrFn;
constexpr size_t COPY_SLOTS = 2048;
std::array<std::atomic<tCopy>, COPY_SLOTS> gCopies{};
size_t gCopyCount = 0;
int gNextType = QMetaType::User + 1;  // the first id Qt gives a registered type
std::atomic_flag gLookingForTypes = ATOMIC_FLAG_INIT;

template <size_t N>
void CopyThenRelease(const QtPrivate::QMetaTypeInterface* type, void* where, const void* copy) {
  gCopies[N].load(std::memory_order_acquire)(type, where, copy);
  Release(&gPosted);
}
template <size_t... N>
constexpr std::array<tCopy, sizeof...(N)> MakeCopySlots(std::index_sequence<N...>) {
  return {{&CopyThenRelease<N>...}};
}
const std::array<tCopy, COPY_SLOTS> gCopySlots = MakeCopySlots(std::make_index_sequence<COPY_SLOTS>());

// Wraps the copy constructors of the types registered since the last call. A thread that
// finds another looking leaves the new types to it. Plain atomics: the shim is not
// instrumented, so none of this orders anything for the sanitizer.
void WrapNewTypes() {
  using tIsRegistered = bool (*)(int);
  using tConstruct = void (*)(void*, int);
  static const auto isRegistered = reinterpret_cast<tIsRegistered>(QtSymbol("_ZN9QMetaType12isRegisteredEi"));
  static const auto construct = reinterpret_cast<tConstruct>(QtSymbol("_ZN9QMetaTypeC1Ei"));
  if (!__tsan_release || !isRegistered || !construct) return;
  if (gLookingForTypes.test_and_set(std::memory_order_acquire)) return;
  for (; gCopyCount < COPY_SLOTS && isRegistered(gNextType); ++gNextType) {
    QMetaType type;
    construct(&type, gNextType);
    // Registration wrote the interface's id: it lies in writable memory.
    auto* interface = const_cast<QtPrivate::QMetaTypeInterface*>(type.iface());
    const tCopy real = interface ? __atomic_load_n(&interface->copyCtr, __ATOMIC_RELAXED) : nullptr;
    if (!real) continue;
    gCopies[gCopyCount].store(real, std::memory_order_release);
    __atomic_store_n(&interface->copyCtr, gCopySlots[gCopyCount++], __ATOMIC_RELEASE);
  }
  gLookingForTypes.clear(std::memory_order_release);
}
#endif

// Before and after a post: its arguments are copied in between.
void BeforePost() {
#if ZMX_TSAN_QT_MAJOR == 6
  WrapNewTypes();
#endif
  Acquire(&gDispatcherMade);
  Release(&gPosted);
  ++tPostDepth;
}
void AfterPost() {
  --tPostDepth;
  Release(&gPosted);
#if ZMX_TSAN_QT_MAJOR == 6
  WrapNewTypes();
#endif
}

}  // namespace

#define ZMX_QT(name) extern "C" __attribute__((visibility("default")))

// QMutex (Qt 5: QRecursiveMutex and QMutexLocker go through these).
#if ZMX_TSAN_QT_MAJOR == 5
ZMX_QT(x) void QMutexLock(void* mutex) __asm__("_ZN6QMutex4lockEv");
void QMutexLock(void* mutex) {
  static auto real = QtNext<void (*)(void*)>("_ZN6QMutex4lockEv");
  real(mutex);
  Acquire(mutex);
}
ZMX_QT(x) void QMutexUnlock(void* mutex) __asm__("_ZN6QMutex6unlockEv");
void QMutexUnlock(void* mutex) {
  static auto real = QtNext<void (*)(void*)>("_ZN6QMutex6unlockEv");
  Release(mutex);
  real(mutex);
}
ZMX_QT(x) bool QMutexTryLock(void* mutex, int timeout) __asm__("_ZN6QMutex7tryLockEi");
bool QMutexTryLock(void* mutex, int timeout) {
  static auto real = QtNext<bool (*)(void*, int)>("_ZN6QMutex7tryLockEi");
  const bool locked = real(mutex, timeout);
  if (locked) Acquire(mutex);
  return locked;
}
#else
// Qt 6's recursive mutex is a class of its own; its lock() is tryLock(-1).
ZMX_QT(x) bool QRecursiveMutexTryLock(void* mutex, int timeout) __asm__("_ZN15QRecursiveMutex7tryLockEi");
bool QRecursiveMutexTryLock(void* mutex, int timeout) {
  static auto real = QtNext<bool (*)(void*, int)>("_ZN15QRecursiveMutex7tryLockEi");
  const bool locked = real(mutex, timeout);
  if (locked) Acquire(mutex);
  return locked;
}
ZMX_QT(x) void QRecursiveMutexUnlock(void* mutex) __asm__("_ZN15QRecursiveMutex6unlockEv");
void QRecursiveMutexUnlock(void* mutex) {
  static auto real = QtNext<void (*)(void*)>("_ZN15QRecursiveMutex6unlockEv");
  Release(mutex);
  real(mutex);
}
#endif
// The slow paths of QBasicMutex, whose fast paths are inline (atomics the sanitizer sees).
ZMX_QT(x) void QBasicMutexLockInternal(void* mutex) __asm__("_ZN11QBasicMutex12lockInternalEv");
void QBasicMutexLockInternal(void* mutex) {
  static auto real = QtNext<void (*)(void*)>("_ZN11QBasicMutex12lockInternalEv");
  real(mutex);
  Acquire(mutex);
}
ZMX_QT(x) bool QBasicMutexLockInternalTimed(void* mutex, int timeout) __asm__("_ZN11QBasicMutex12lockInternalEi");
bool QBasicMutexLockInternalTimed(void* mutex, int timeout) {
  static auto real = QtNext<bool (*)(void*, int)>("_ZN11QBasicMutex12lockInternalEi");
  const bool locked = real(mutex, timeout);
  if (locked) Acquire(mutex);
  return locked;
}
ZMX_QT(x) void QBasicMutexUnlockInternal(void* mutex) __asm__("_ZN11QBasicMutex14unlockInternalEv");
void QBasicMutexUnlockInternal(void* mutex) {
  static auto real = QtNext<void (*)(void*)>("_ZN11QBasicMutex14unlockInternalEv");
  Release(mutex);
  real(mutex);
}

// QWaitCondition: the mutex is unlocked while waiting; a wake releases the condition and
// a woken waiter acquires it (Qt's own hand-overs, such as the system proxy query's
// thread, lock their mutex unseen: the wake is all that orders them).
ZMX_QT(x) bool QWaitConditionWait(void* condition, void* mutex, QDeadlineTimer deadline)
    __asm__("_ZN14QWaitCondition4waitEP6QMutex14QDeadlineTimer");
bool QWaitConditionWait(void* condition, void* mutex, QDeadlineTimer deadline) {
  static auto real = QtNext<bool (*)(void*, void*, QDeadlineTimer)>("_ZN14QWaitCondition4waitEP6QMutex14QDeadlineTimer");
  bool woken;
  {
    sWaitUnlocked unlocked(mutex, __builtin_return_address(0));
    Release(mutex);
    woken = real(condition, mutex, deadline);
    Acquire(mutex);
  }
  if (woken) Acquire(condition);
  return woken;
}
ZMX_QT(x) bool QWaitConditionWaitMs(void* condition, void* mutex, unsigned long ms)
    __asm__("_ZN14QWaitCondition4waitEP6QMutexm");
bool QWaitConditionWaitMs(void* condition, void* mutex, unsigned long ms) {
  static auto real = QtNext<bool (*)(void*, void*, unsigned long)>("_ZN14QWaitCondition4waitEP6QMutexm");
  bool woken;
  {
    sWaitUnlocked unlocked(mutex, __builtin_return_address(0));
    Release(mutex);
    woken = real(condition, mutex, ms);
    Acquire(mutex);
  }
  if (woken) Acquire(condition);
  return woken;
}
ZMX_QT(x) void QWaitConditionWakeOne(void* condition) __asm__("_ZN14QWaitCondition7wakeOneEv");
void QWaitConditionWakeOne(void* condition) {
  static auto real = QtNext<void (*)(void*)>("_ZN14QWaitCondition7wakeOneEv");
  Release(condition);
  real(condition);
}
ZMX_QT(x) void QWaitConditionWakeAll(void* condition) __asm__("_ZN14QWaitCondition7wakeAllEv");
void QWaitConditionWakeAll(void* condition) {
  static auto real = QtNext<void (*)(void*)>("_ZN14QWaitCondition7wakeAllEv");
  Release(condition);
  real(condition);
}

// QSemaphore: a release orders what the releasing thread wrote before it for the thread
// whose acquire takes what it released (Qt Network's system proxy thread hands its
// answer back this way).
ZMX_QT(x) void QSemaphoreRelease(void* semaphore, int n) __asm__("_ZN10QSemaphore7releaseEi");
void QSemaphoreRelease(void* semaphore, int n) {
  static auto real = QtNext<void (*)(void*, int)>("_ZN10QSemaphore7releaseEi");
  Release(semaphore);
  real(semaphore, n);
}
ZMX_QT(x) void QSemaphoreAcquire(void* semaphore, int n) __asm__("_ZN10QSemaphore7acquireEi");
void QSemaphoreAcquire(void* semaphore, int n) {
  static auto real = QtNext<void (*)(void*, int)>("_ZN10QSemaphore7acquireEi");
  real(semaphore, n);
  Acquire(semaphore);
}
ZMX_QT(x) bool QSemaphoreTryAcquire(void* semaphore, int n) __asm__("_ZN10QSemaphore10tryAcquireEi");
bool QSemaphoreTryAcquire(void* semaphore, int n) {
  static auto real = QtNext<bool (*)(void*, int)>("_ZN10QSemaphore10tryAcquireEi");
  const bool taken = real(semaphore, n);
  if (taken) Acquire(semaphore);
  return taken;
}
ZMX_QT(x) bool QSemaphoreTryAcquireTimed(void* semaphore, int n, int timeout) __asm__("_ZN10QSemaphore10tryAcquireEii");
bool QSemaphoreTryAcquireTimed(void* semaphore, int n, int timeout) {
  static auto real = QtNext<bool (*)(void*, int, int)>("_ZN10QSemaphore10tryAcquireEii");
  const bool taken = real(semaphore, n, timeout);
  if (taken) Acquire(semaphore);
  return taken;
}

// Threads: made (their end watched), waited for, asked whether ended.
ZMX_QT(x) void QThreadConstruct(void* thread, QObject* parent) __asm__("_ZN7QThreadC1EP7QObject");
void QThreadConstruct(void* thread, QObject* parent) {
  static auto real = QtNext<void (*)(void*, QObject*)>("_ZN7QThreadC1EP7QObject");
  real(thread, parent);
  WatchThreadEnd(thread);
}
ZMX_QT(x) void QThreadConstructBase(void* thread, QObject* parent) __asm__("_ZN7QThreadC2EP7QObject");
void QThreadConstructBase(void* thread, QObject* parent) {
  static auto real = QtNext<void (*)(void*, QObject*)>("_ZN7QThreadC2EP7QObject");
  real(thread, parent);
  WatchThreadEnd(thread);
}
ZMX_QT(x) void QThreadStart(void* thread, int priority) __asm__("_ZN7QThread5startENS_8PriorityE");
void QThreadStart(void* thread, int priority) {
  static auto real = QtNext<void (*)(void*, int)>("_ZN7QThread5startENS_8PriorityE");
  if (sThreadEnd* end = WatchedEndOf(thread)) {
    end->mEnded.store(false, std::memory_order_relaxed);
    end->mStarted.store(true, std::memory_order_release);
  }
  real(thread, priority);
}
ZMX_QT(x) void QThreadExit(void* thread, int code) __asm__("_ZN7QThread4exitEi");
void QThreadExit(void* thread, int code) {
  static auto real = QtNext<void (*)(void*, int)>("_ZN7QThread4exitEi");
  Acquire(&gDispatcherMade);
  if (sThreadEnd* end = ThreadEndOf(thread)) Release(&end->mQuit);
  real(thread, code);
}
ZMX_QT(x) void QThreadQuit(void* thread) __asm__("_ZN7QThread4quitEv");
void QThreadQuit(void* thread) {
  static auto real = QtNext<void (*)(void*)>("_ZN7QThread4quitEv");
  Acquire(&gDispatcherMade);
  if (sThreadEnd* end = ThreadEndOf(thread)) Release(&end->mQuit);
  real(thread);
}
ZMX_QT(x) bool QThreadWait(void* thread, QDeadlineTimer deadline) __asm__("_ZN7QThread4waitE14QDeadlineTimer");
bool QThreadWait(void* thread, QDeadlineTimer deadline) {
  static auto real = QtNext<bool (*)(void*, QDeadlineTimer)>("_ZN7QThread4waitE14QDeadlineTimer");
  const bool ended = real(thread, deadline);
  if (ended) {
    Acquire(thread);
    AcquireThreadEnd(thread);
  }
  return ended;
}
#if ZMX_TSAN_QT_MAJOR == 5
ZMX_QT(x) bool QThreadWaitMs(void* thread, unsigned long ms) __asm__("_ZN7QThread4waitEm");
bool QThreadWaitMs(void* thread, unsigned long ms) {
  static auto real = QtNext<bool (*)(void*, unsigned long)>("_ZN7QThread4waitEm");
  const bool ended = real(thread, ms);
  if (ended) {
    Acquire(thread);
    AcquireThreadEnd(thread);
  }
  return ended;
}
#endif
ZMX_QT(x) bool QThreadIsFinished(const void* thread) __asm__("_ZNK7QThread10isFinishedEv");
bool QThreadIsFinished(const void* thread) {
  static auto real = QtNext<bool (*)(const void*)>("_ZNK7QThread10isFinishedEv");
  const bool ended = real(thread);
  if (ended) {
    Acquire(const_cast<void*>(thread));
    AcquireThreadEnd(thread);
  }
  return ended;
}

#if ZMX_TSAN_QT_MAJOR == 5
// Registered types: their copy constructor, which copies the arguments of queued calls.
ZMX_QT(x) int QMetaTypeRegister(const QByteArray& name, QMetaType::Destructor destructor,
                                QMetaType::Constructor constructor, int size, QMetaType::TypeFlags flags,
                                const QMetaObject* metaObject)
    __asm__("_ZN9QMetaType22registerNormalizedTypeERK10QByteArrayPFvPvEPFS3_S3_PKvEi6QFlagsINS_8TypeFlagEEPK11QMetaObject");
int QMetaTypeRegister(const QByteArray& name, QMetaType::Destructor destructor, QMetaType::Constructor constructor,
                      int size, QMetaType::TypeFlags flags, const QMetaObject* metaObject) {
  using tReal = int (*)(const QByteArray&, QMetaType::Destructor, QMetaType::Constructor, int, QMetaType::TypeFlags,
                        const QMetaObject*);
  static auto real = QtNext<tReal>(
      "_ZN9QMetaType22registerNormalizedTypeERK10QByteArrayPFvPvEPFS3_S3_PKvEi6QFlagsINS_8TypeFlagEEPK11QMetaObject");
  return real(name, destructor, WrapConstructor(constructor), size, flags, metaObject);
}
#endif

// Posting to other threads.
ZMX_QT(x) void QMetaObjectActivate(QObject* sender, const QMetaObject* meta, int index, void** arguments)
    __asm__("_ZN11QMetaObject8activateEP7QObjectPKS_iPPv");
void QMetaObjectActivate(QObject* sender, const QMetaObject* meta, int index, void** arguments) {
  static auto real = QtNext<void (*)(QObject*, const QMetaObject*, int, void**)>("_ZN11QMetaObject8activateEP7QObjectPKS_iPPv");
  BeforePost();
  real(sender, meta, index, arguments);
  AfterPost();
}
ZMX_QT(x) void QMetaObjectActivateIndex(QObject* sender, int index, void** arguments)
    __asm__("_ZN11QMetaObject8activateEP7QObjectiPPv");
void QMetaObjectActivateIndex(QObject* sender, int index, void** arguments) {
  static auto real = QtNext<void (*)(QObject*, int, void**)>("_ZN11QMetaObject8activateEP7QObjectiPPv");
  BeforePost();
  real(sender, index, arguments);
  AfterPost();
}
ZMX_QT(x) void QMetaObjectActivateOffset(QObject* sender, int offset, int index, void** arguments)
    __asm__("_ZN11QMetaObject8activateEP7QObjectiiPPv");
void QMetaObjectActivateOffset(QObject* sender, int offset, int index, void** arguments) {
  static auto real = QtNext<void (*)(QObject*, int, int, void**)>("_ZN11QMetaObject8activateEP7QObjectiiPPv");
  BeforePost();
  real(sender, offset, index, arguments);
  AfterPost();
}
ZMX_QT(x) bool QMetaObjectInvokeMethodImpl(QObject* object, QtPrivate::QSlotObjectBase* slot, Qt::ConnectionType type,
                                          void* ret)
    __asm__("_ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv");
bool QMetaObjectInvokeMethodImpl(QObject* object, QtPrivate::QSlotObjectBase* slot, Qt::ConnectionType type,
                                 void* ret) {
  static auto real = QtNext<bool (*)(QObject*, QtPrivate::QSlotObjectBase*, Qt::ConnectionType, void*)>(
      "_ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv");
  char caller = 0;
  const bool blocking = type == Qt::BlockingQueuedConnection;
  QtPrivate::QSlotObjectBase* wrapped = slot ? new sInvokedSlot(slot, blocking ? &caller : nullptr) : nullptr;
  BeforePost();
  const bool invoked = real(object, wrapped, type, ret);
  AfterPost();
  if (blocking) Acquire(&caller);
  return invoked;
}
ZMX_QT(x) bool QMetaObjectInvokeMethod(QObject* object, const char* member, Qt::ConnectionType type,
                                      QGenericReturnArgument ret, QGenericArgument a0, QGenericArgument a1,
                                      QGenericArgument a2, QGenericArgument a3, QGenericArgument a4,
                                      QGenericArgument a5, QGenericArgument a6, QGenericArgument a7,
                                      QGenericArgument a8, QGenericArgument a9)
    __asm__("_ZN11QMetaObject12invokeMethodEP7QObjectPKcN2Qt14ConnectionTypeE22QGenericReturnArgument16QGenericArgumentS7_S7_S7_S7_S7_S7_S7_S7_S7_");
bool QMetaObjectInvokeMethod(QObject* object, const char* member, Qt::ConnectionType type, QGenericReturnArgument ret,
                             QGenericArgument a0, QGenericArgument a1, QGenericArgument a2, QGenericArgument a3,
                             QGenericArgument a4, QGenericArgument a5, QGenericArgument a6, QGenericArgument a7,
                             QGenericArgument a8, QGenericArgument a9) {
  using tReal = bool (*)(QObject*, const char*, Qt::ConnectionType, QGenericReturnArgument, QGenericArgument,
                         QGenericArgument, QGenericArgument, QGenericArgument, QGenericArgument, QGenericArgument,
                         QGenericArgument, QGenericArgument, QGenericArgument, QGenericArgument);
  static auto real = QtNext<tReal>(
      "_ZN11QMetaObject12invokeMethodEP7QObjectPKcN2Qt14ConnectionTypeE22QGenericReturnArgument16QGenericArgumentS7_S7_S7_S7_S7_S7_S7_S7_S7_");
  BeforePost();
  const bool invoked = real(object, member, type, ret, a0, a1, a2, a3, a4, a5, a6, a7, a8, a9);
  AfterPost();
  return invoked;
}
// A meta method's invoke: queued, it allocates the call's event and argument copies inside
// Qt before it posts them.
ZMX_QT(x) bool QMetaMethodInvoke(const void* method, QObject* object, Qt::ConnectionType type,
                                 QGenericReturnArgument ret, QGenericArgument a0, QGenericArgument a1,
                                 QGenericArgument a2, QGenericArgument a3, QGenericArgument a4, QGenericArgument a5,
                                 QGenericArgument a6, QGenericArgument a7, QGenericArgument a8, QGenericArgument a9)
    __asm__("_ZNK11QMetaMethod6invokeEP7QObjectN2Qt14ConnectionTypeE22QGenericReturnArgument16QGenericArgumentS5_S5_S5_S5_S5_S5_S5_S5_S5_");
bool QMetaMethodInvoke(const void* method, QObject* object, Qt::ConnectionType type, QGenericReturnArgument ret,
                       QGenericArgument a0, QGenericArgument a1, QGenericArgument a2, QGenericArgument a3,
                       QGenericArgument a4, QGenericArgument a5, QGenericArgument a6, QGenericArgument a7,
                       QGenericArgument a8, QGenericArgument a9) {
  using tReal = bool (*)(const void*, QObject*, Qt::ConnectionType, QGenericReturnArgument, QGenericArgument,
                         QGenericArgument, QGenericArgument, QGenericArgument, QGenericArgument, QGenericArgument,
                         QGenericArgument, QGenericArgument, QGenericArgument, QGenericArgument);
  static auto real = QtNext<tReal>(
      "_ZNK11QMetaMethod6invokeEP7QObjectN2Qt14ConnectionTypeE22QGenericReturnArgument16QGenericArgumentS5_S5_S5_S5_S5_S5_S5_S5_S5_");
  BeforePost();
  const bool invoked = real(method, object, type, ret, a0, a1, a2, a3, a4, a5, a6, a7, a8, a9);
  AfterPost();
  return invoked;
}
ZMX_QT(x) void QCoreApplicationPostEvent(QObject* receiver, QEvent* event, int priority)
    __asm__("_ZN16QCoreApplication9postEventEP7QObjectP6QEventi");
void QCoreApplicationPostEvent(QObject* receiver, QEvent* event, int priority) {
  static auto real = QtNext<void (*)(QObject*, QEvent*, int)>("_ZN16QCoreApplication9postEventEP7QObjectP6QEventi");
  BeforePost();
  real(receiver, event, priority);
  AfterPost();
}
// Events removed undelivered (an object destroyed, or its posted events removed, before its
// thread took them): Qt frees them and their argument copies under the post list's lock,
// unseen, so the removal acquires what the posts released.
ZMX_QT(x) void QCoreApplicationRemovePostedEvents(QObject* receiver, int type)
    __asm__("_ZN16QCoreApplication18removePostedEventsEP7QObjecti");
void QCoreApplicationRemovePostedEvents(QObject* receiver, int type) {
  static auto real = QtNext<void (*)(QObject*, int)>("_ZN16QCoreApplication18removePostedEventsEP7QObjecti");
  Acquire(&gPosted);
  real(receiver, type);
}
ZMX_QT(x) void QObjectDestroyBase(QObject* object) __asm__("_ZN7QObjectD2Ev");
void QObjectDestroyBase(QObject* object) {
  static auto real = QtNext<void (*)(QObject*)>("_ZN7QObjectD2Ev");
  Acquire(&gPosted);
  real(object);
}
ZMX_QT(x) void QObjectDestroy(QObject* object) __asm__("_ZN7QObjectD1Ev");
void QObjectDestroy(QObject* object) {
  static auto real = QtNext<void (*)(QObject*)>("_ZN7QObjectD1Ev");
  Acquire(&gPosted);
  real(object);
}
// Moving an object to another thread hands that thread the object's posted events and
// what Qt allocates for them there, and wakes it: a post.
ZMX_QT(x) void QObjectMoveToThread(QObject* object, QThread* thread) __asm__("_ZN7QObject12moveToThreadEP7QThread");
void QObjectMoveToThread(QObject* object, QThread* thread) {
  static auto real = QtNext<void (*)(QObject*, QThread*)>("_ZN7QObject12moveToThreadEP7QThread");
  BeforePost();
  real(object, thread);
  AfterPost();
}
ZMX_QT(x) void QObjectDeleteLater(QObject* object) __asm__("_ZN7QObject11deleteLaterEv");
void QObjectDeleteLater(QObject* object) {
  static auto real = QtNext<void (*)(QObject*)>("_ZN7QObject11deleteLaterEv");
  BeforePost();
  real(object);
  AfterPost();
}

#if ZMX_TSAN_QT_MAJOR == 6
// The thread pool (Qt Gui's painter hands it work): the function runs on a pooled thread
// after acquiring what its start released, including the task Qt allocates for it there;
// the pooled thread (made and started inside Qt) has its end watched from its first task.
ZMX_QT(x) void QThreadPoolStartFunction(void* pool, std::function<void()>* function, int priority)
    __asm__("_ZN11QThreadPool5startESt8functionIFvvEEi");
void QThreadPoolStartFunction(void* pool, std::function<void()>* function, int priority) {
  using tReal = void (*)(void*, std::function<void()>*, int);
  static auto real = QtNext<tReal>("_ZN11QThreadPool5startESt8functionIFvvEEi");
  std::function<void()> wrapped = [inner = std::move(*function)] {
    Acquire(&gPoolStart);
    WatchCurrentThread();
    tInPooledTask = true;
    inner();
    tInPooledTask = false;
  };
  Release(&gPoolStart);
  sPosting posting(&gPoolStart);
  real(pool, &wrapped, priority);
}

// Qt Quick's image reader thread takes a job from its list under its own mutex (inline,
// unseen), which the GUI thread holds across the post that announces the job; under it
// the reader looks up the job's image provider (Qt Qml, whose symbols carry no version)
// before the provider reads the job: the lookup acquires what every post released.
ZMX_QT(x) void* QQmlEnginePrivateImageProvider(void* result, const void* engine, const void* name)
    __asm__("_ZNK17QQmlEnginePrivate13imageProviderERK7QString");
void* QQmlEnginePrivateImageProvider(void* result, const void* engine, const void* name) {
  using tReal = void* (*)(void*, const void*, const void*);
  static auto real = reinterpret_cast<tReal>(dlsym(RTLD_NEXT, "_ZNK17QQmlEnginePrivate13imageProviderERK7QString"));
  void* provider = real(result, engine, name);
  Acquire(&gPosted);
  return provider;
}
#endif
