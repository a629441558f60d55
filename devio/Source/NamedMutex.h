#pragma once

#include <string>
#include <sys/types.h>

// A lock shared by every process on the machine that opens the same name, built on one System V
// semaphore (value 1 free, 0 held). The first process to open a name creates and initialises the
// semaphore; the others wait until it is ready. Neither the semaphore nor its key folder is ever
// removed. SEM_UNDO gives the lock back when a holder process ends.
//
// One object is used by one thread. The lock is not re-entrant.
class NamedMutex {
public:
    // The unsigned argument is not used. An empty name gives an object without semaphore.
    NamedMutex(std::string name, unsigned int unused, bool lock_now);
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    void init(std::string name);
    // Waits until the semaphore is free and takes it. Failing, it leaves this object not holding it.
    void lock();
    // Gives the semaphore back, but only when this object holds it.
    void unlock();

    // The semaphore set identifier, -1 without semaphore.
    int semid() const { return m_semid; }
    bool held() const { return m_held; }

    // What a name becomes: the semaphore name and the folder its key is derived from.
    static std::string semaphore_name(const std::string& name);
    static std::string key_path(const std::string& name);

private:
    bool m_lock_now;
    int m_semid;
    // Whether this object holds the semaphore, so that an unlock never raises the count above 1.
    bool m_held = false;
};

// Opens the set of n semaphores under key, creating and initialising it when it does not exist.
// Returns its identifier, or -1 with errno set.
int initsem(key_t key, int n);
