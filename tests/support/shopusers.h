#pragma once
// The users of a shop's files, for the tests that run the program's file work as another user than
// root: a user of the shop's group, a user in no group of the shop, the run of a check as one of
// them, and an access ACL that names one. Header only and window-free.

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>

namespace korvan::testsupport {

inline constexpr uid_t kShopUser = 4322;   // of the shop's group only
inline constexpr uid_t kOtherUser = 4321;  // no entry in the user list: in no group but its own
inline constexpr gid_t kShopGroup = 4300;

// The exit code of a child that could not become the user asked for (the test skips then).
inline constexpr int kCannotBecomeUser = 100;

// Runs check in a child process as user uid of group gid (only that group), with the umask 022;
// answers its exit code, or -1 when the child could not become that user.
inline int asUser(uid_t uid, gid_t gid, const std::function<int()>& check) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::umask(022);
        if (::setgroups(1, &gid) != 0 || ::setresgid(gid, gid, gid) != 0 || ::setresuid(uid, uid, uid) != 0)
            ::_exit(kCannotBecomeUser);
        ::_exit(check());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) == kCannotBecomeUser) return -1;
    return WEXITSTATUS(status);
}

// An access ACL as the file system keeps it (the extended attribute system.posix_acl_access):
// user::rw-, user:<named>:rw-, group::r--, mask::rw-, other::r--.
inline std::string accessAcl(uid_t named) {
    std::string acl;
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) acl += char((v >> (8 * i)) & 0xFF);
    };
    auto entry = [&](uint16_t tag, uint16_t perm, uint32_t id) {
        acl += char(tag & 0xFF);
        acl += char(tag >> 8);
        acl += char(perm & 0xFF);
        acl += char(perm >> 8);
        u32(id);
    };
    u32(2);  // version
    entry(0x01, 6, uint32_t(-1));
    entry(0x02, 6, named);
    entry(0x04, 4, uint32_t(-1));
    entry(0x10, 6, uint32_t(-1));
    entry(0x20, 4, uint32_t(-1));
    return acl;
}

}  // namespace korvan::testsupport
