// A small file system that a test can fill to the last byte, to see what a
// full disk does to the files we keep. It is a tmpfs of a few pages, mounted
// in a mount namespace of the test's own: the test runs once more in a child
// that first makes a user namespace (in which this account may mount) with a
// mount namespace, mounts the tmpfs on an empty folder and then executes the
// test binary again for this one test. The mount ends with that child; the
// account keeps its own id inside, so clusters and other programs that refuse
// root run there as anywhere else.
//
// A test body begins with KESTOVAN_ON_SMALL_DISK(bytes); the rest of it runs
// only in the child, and its failures fail the test.
#pragma once

#include <QString>
#include <gtest/gtest.h>

namespace kestovan::test {

class SmallDisk
{
public:
    // Why no small disk can be made here, or empty.
    static QString unavailableReason();
    // In the test's own run: runs the test again on a small disk of `bytes`
    // bytes, adds a failure when that run fails, and returns false. In the run
    // on the small disk: returns true.
    static bool enter(qint64 bytes);
    // The folder on which the small disk is mounted; empty outside it.
    static QString path();
    // Takes every byte that is left (a file of its own at the disk's root).
    // Refuses, with a failure, on anything but the small disk.
    static void fill();
    // Gives the bytes taken by fill() back.
    static void release();
};

} // namespace kestovan::test

#define KESTOVAN_ON_SMALL_DISK(bytes)                                                              \
    if (const QString unavailable = ::kestovan::test::SmallDisk::unavailableReason();              \
        !unavailable.isEmpty())                                                                    \
        GTEST_SKIP() << unavailable.toStdString();                                                 \
    if (!::kestovan::test::SmallDisk::enter(bytes))                                                \
    return
