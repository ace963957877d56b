// The headless shell's start in roots other than this machine's: a root where / is no mount
// point (as in a chroot or a container), with and without logind's state in /run/systemd. The
// test builds each root itself (as root, in a mount namespace of its own, private from the
// start): a folder in a tmpfs, the machine's top folders bound into it, its own /run, then
// chroot. Where the shell hides /run/systemd, its tmpfs must stay in the shell's namespace: the
// root's /run is a shared mount here, so a tmpfs put on it without care would show in this
// test's namespace as well.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>
#include <string>

#include "file_text.h"
#include "gnome_session.h"

namespace {

enum class RunFolder {
    SharedMountWithLogind, // /run a shared tmpfs, /run/systemd/seats in it: hidden from the shell
    PlainFolder,           // /run a folder of the root's, logind's folders empty: runs as is
    PlainFolderWithLogind, // logind state, and no mount point at or above it to make private
};

struct RootCase {
    const char* name;
    RunFolder run;
    bool shellStarts;
};

const RootCase kCases[] = {
    {"SharedRunWithLogindState", RunFolder::SharedMountWithLogind, true},
    {"PlainRunFolder", RunFolder::PlainFolder, true},
    {"LogindStateNoMountHolds", RunFolder::PlainFolderWithLogind, false},
};

bool fileWrite(const std::string& path, const char* text) {
    FILE* file = fopen(path.c_str(), "w");
    if (file == nullptr)
        return false;
    bool written = fputs(text, file) >= 0;
    return fclose(file) == 0 && written;
}

// Mounts at exactly this path in this process's namespace.
int mountsAt(const char* path) {
    std::string table = fileText("/proc/self/mountinfo");
    std::string needle = std::string(" ") + path + " ";
    int count = 0;
    size_t line = 0;
    while (line < table.size()) {
        size_t end = table.find('\n', line);
        if (end == std::string::npos)
            end = table.size();
        // Fields: id parent major:minor root mountpoint ...
        std::string fields = table.substr(line, end - line);
        size_t at = 0;
        for (int field = 0; field < 4 && at != std::string::npos; ++field)
            at = fields.find(' ', at + 1);
        if (at != std::string::npos && fields.compare(at, needle.size(), needle) == 0)
            ++count;
        line = end + 1;
    }
    return count;
}

bool mountPointIsRoot() {
    return system("mountpoint -q /") == 0;
}

class GnomeRoot : public ::testing::TestWithParam<RootCase> {
  protected:
    void SetUp() override {
        if (!gnomeAvailable())
            GTEST_SKIP() << "gnome-shell or its AppIndicator extension is not installed";
        if (getuid() != 0)
            GTEST_SKIP() << "building a root with mounts and chroot needs root";
        // Where / is already no mount point, this test's own mounts could not be made private:
        // the first-run check covers that root for real.
        if (!mountPointIsRoot())
            GTEST_SKIP() << "/ is no mount point here";
        outerNamespace = open("/proc/self/ns/mnt", O_RDONLY | O_CLOEXEC);
        ASSERT_GE(outerNamespace, 0);
        ASSERT_EQ(unshare(CLONE_NEWNS), 0) << strerror(errno);
        ASSERT_EQ(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
        entered = true;
        snprintf(base, sizeof base, "/tmp/stylara-gnome-root-XXXXXX");
        ASSERT_NE(mkdtemp(base), nullptr);
        ASSERT_EQ(mount("tmpfs", base, "tmpfs", 0, "mode=755"), 0) << strerror(errno);
        root = std::string(base) + "/root";
        ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
        bindTopFolders();
        ASSERT_EQ(mkdir((root + "/tmp").c_str(), 01777), 0);
        ASSERT_EQ(chmod((root + "/tmp").c_str(), 01777), 0);
        makeRun(GetParam().run);
        ASSERT_EQ(chroot(root.c_str()), 0) << strerror(errno);
        ASSERT_EQ(chdir("/"), 0);
    }
    void TearDown() override {
        gnomeStop(&session);
        // Back to the machine's namespace and root; this one ends with its last process.
        if (entered) {
            EXPECT_EQ(setns(outerNamespace, CLONE_NEWNS), 0) << strerror(errno);
        }
        if (base[0] != 0) // its tmpfs was this test's namespace's only: an empty folder here
            rmdir(base);
        if (outerNamespace >= 0)
            close(outerNamespace);
    }

    // Every top folder of / but proc, sys, dev, run and tmp bound (recursively) into the root,
    // top symbolic links (bin -> usr/bin, ...) made again there; a new proc, the machine's sys
    // and dev.
    void bindTopFolders() {
        DIR* top = opendir("/");
        ASSERT_NE(top, nullptr);
        while (dirent* entry = readdir(top)) {
            std::string name = entry->d_name;
            if (name == "." || name == ".." || name == "proc" || name == "sys" || name == "dev" ||
                name == "run" || name == "tmp")
                continue;
            std::string from = "/" + name, to = root + "/" + name;
            struct stat status;
            if (lstat(from.c_str(), &status) != 0)
                continue;
            if (S_ISLNK(status.st_mode)) {
                char target[4096];
                ssize_t length = readlink(from.c_str(), target, sizeof target - 1);
                ASSERT_GT(length, 0);
                target[length] = 0;
                ASSERT_EQ(symlink(target, to.c_str()), 0);
            } else if (S_ISDIR(status.st_mode)) {
                ASSERT_EQ(mkdir(to.c_str(), 0755), 0);
                ASSERT_EQ(mount(from.c_str(), to.c_str(), nullptr, MS_BIND | MS_REC, nullptr), 0)
                    << from << ": " << strerror(errno);
            }
        }
        closedir(top);
        for (const char* name : {"proc", "sys", "dev"})
            ASSERT_EQ(mkdir((root + "/" + name).c_str(), 0755), 0);
        ASSERT_EQ(mount("proc", (root + "/proc").c_str(), "proc", 0, nullptr), 0);
        ASSERT_EQ(mount("/sys", (root + "/sys").c_str(), nullptr, MS_BIND | MS_REC, nullptr), 0);
        ASSERT_EQ(mount("/dev", (root + "/dev").c_str(), nullptr, MS_BIND | MS_REC, nullptr), 0);
    }

    void makeRun(RunFolder run) {
        std::string folder = root + "/run";
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        if (run == RunFolder::SharedMountWithLogind) {
            ASSERT_EQ(mount("tmpfs", folder.c_str(), "tmpfs", 0, "mode=755"), 0);
            ASSERT_EQ(mount(nullptr, folder.c_str(), nullptr, MS_SHARED, nullptr), 0);
        }
        // logind's folders as systemd's tmpfiles.d makes them (a chroot has them too), and
        // where logind runs, its seat.
        ASSERT_EQ(mkdir((folder + "/systemd").c_str(), 0755), 0);
        for (const char* name : {"/systemd/seats", "/systemd/sessions", "/systemd/users"})
            ASSERT_EQ(mkdir((folder + name).c_str(), 0755), 0);
        if (run != RunFolder::PlainFolder) {
            ASSERT_TRUE(fileWrite(folder + "/systemd/seats/seat0", "IS_SEAT0=1\n"));
        }
    }

    GnomeSession session{};
    int outerNamespace = -1;
    bool entered = false;
    char base[40] = "";
    std::string root;
};

TEST_P(GnomeRoot, TheShellStartsOrRefusesAndItsMountStaysItsOwn) {
    const RootCase& c = GetParam();
    bool started = gnomeStart(&session);
    std::string log = gnomeShellLog(&session);
    ASSERT_EQ(started, c.shellStarts) << log;
    if (!c.shellStarts) {
        EXPECT_NE(log.find("no mount point holds /run/systemd"), std::string::npos) << log;
    }
    // Whatever the shell did, this namespace has no mount on /run/systemd and still sees
    // logind's state where there was some.
    EXPECT_EQ(mountsAt("/run/systemd"), 0) << fileText("/proc/self/mountinfo");
    EXPECT_EQ(access("/run/systemd/seats/seat0", F_OK) == 0, c.run != RunFolder::PlainFolder);
    if (c.run == RunFolder::SharedMountWithLogind) {
        // The shell's own view: the tmpfs hides the seats.
        std::string shellSeats =
            "/proc/" + std::to_string(session.shell) + "/root/run/systemd/seats";
        EXPECT_NE(access(shellSeats.c_str(), F_OK), 0) << shellSeats;
    }
}

INSTANTIATE_TEST_SUITE_P(Roots, GnomeRoot, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<RootCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
