#include "platform/core/filerights.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/core/codepage.h"
#include "platform/core/text.h"

namespace korvan {

namespace {

constexpr const char* kAccessAcl = "system.posix_acl_access";

// Whether the file system keeps an owner and a mode for each file. Those of Windows (FAT, exFAT,
// NTFS, an SMB share) and the user-space ones (NTFS through FUSE) show every file with the owner and
// mode of their mount options: a new file gets the same, and nothing can be handed on or lost.
bool ownersOfTheirOwn(const std::filesystem::path& file) {
    struct statfs fs {};
    if (::statfs(file.c_str(), &fs) != 0) return true;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x4d44UL:      // FAT
    case 0x2011BAB0UL:  // exFAT
    case 0x5346544eUL:  // NTFS
    case 0x7366746eUL:  // NTFS (ntfs3)
    case 0xFF534D42UL:  // SMB (cifs)
    case 0xFE534D42UL:  // SMB2
    case 0x517BUL:      // SMB (old)
    case 0x65735546UL:  // FUSE
        return false;
    default: return true;
    }
}

bool isAcl(std::string_view name) { return name.starts_with("system.posix_acl_"); }

bool unsupported(int err) { return err == ENOTSUP || err == EOPNOTSUPP; }

// Whether this process may give a file it owns the group g.
bool mayTakeGroup(gid_t g) {
    if (::geteuid() == 0 || ::getegid() == g) return true;
    const int n = ::getgroups(0, nullptr);
    if (n <= 0) return false;
    std::vector<gid_t> groups(static_cast<size_t>(n));
    const int got = ::getgroups(n, groups.data());
    return got > 0 && std::find(groups.begin(), groups.begin() + got, g) != groups.begin() + got;
}

// Whether user u belongs to group g (as its primary group or one of its others).
bool userInGroup(uid_t u, gid_t g) {
    std::vector<char> buf(16384);
    struct passwd pw {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(u, &pw, buf.data(), buf.size(), &found) != 0 || !found) return false;
    if (pw.pw_gid == g) return true;
    int n = 64;
    std::vector<gid_t> groups(static_cast<size_t>(n));
    if (::getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &n) < 0) {
        groups.resize(size_t(n));
        if (::getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &n) < 0) return false;
    }
    return std::find(groups.begin(), groups.begin() + n, g) != groups.begin() + n;
}

Status rightsLost(const std::filesystem::path& file, std::u8string_view who) {
    return Status::error(Status::Code::Failed, cp(u8"Die Datei ") + utf8ToCp850(file.u8string()) +
                                                   cp(u8" kann nicht ersetzt werden (") + cp(who) +
                                                   cp(u8" verlöre Rechte an ihr, die das Programm nicht zurückgeben "
                                                      u8"kann)"));
}

// The names of a file's extended attributes; false with errno when they cannot be listed.
bool attributeNames(const std::filesystem::path& file, std::vector<std::string>& names) {
    std::vector<char> list;
    for (int tries = 0; tries < 8; ++tries) {
        const ssize_t n = ::llistxattr(file.c_str(), nullptr, 0);
        if (n < 0) return false;
        list.resize(size_t(n));
        const ssize_t got = n > 0 ? ::llistxattr(file.c_str(), list.data(), list.size()) : 0;
        if (got < 0 && errno == ERANGE) continue;  // grew in between
        if (got < 0) return false;
        list.resize(size_t(got));
        for (size_t at = 0; at < list.size();) {
            const std::string name(list.data() + at);
            at += name.size() + 1;
            if (!name.empty()) names.push_back(name);
        }
        return true;
    }
    errno = ERANGE;
    return false;
}

// One attribute's value; false with errno when it cannot be read.
bool attributeValue(const std::filesystem::path& file, const std::string& name, std::vector<char>& value) {
    for (int tries = 0; tries < 8; ++tries) {
        const ssize_t n = ::lgetxattr(file.c_str(), name.c_str(), nullptr, 0);
        if (n < 0) return false;
        value.resize(size_t(n));
        const ssize_t got = n > 0 ? ::lgetxattr(file.c_str(), name.c_str(), value.data(), value.size()) : 0;
        if (got < 0 && errno == ERANGE) continue;
        if (got < 0) return false;
        value.resize(size_t(got));
        return true;
    }
    errno = ERANGE;
    return false;
}

// The extended attributes of `from` on `fresh`. A failure with the ACL is one (its access would
// differ); the others the file system or the process's rights do not allow are skipped.
Status copyAttributes(const std::filesystem::path& from, const std::filesystem::path& fresh) {
    std::vector<std::string> names;
    if (!attributeNames(from, names)) return unsupported(errno) ? Status::okay() : fileFailure(from, errno);
    for (const std::string& name : names) {
        std::vector<char> value;
        if (!attributeValue(from, name, value)) {
            if (errno == ENODATA || unsupported(errno) || !isAcl(name)) continue;
            return fileFailure(from, errno);
        }
        if (::lsetxattr(fresh.c_str(), name.c_str(), value.data(), value.size(), 0) != 0 && isAcl(name) &&
            !unsupported(errno))
            return fileFailure(fresh, errno);
    }
    // An ACL the new file inherited from its folder's default, where the old file had none.
    if (std::find(names.begin(), names.end(), kAccessAcl) == names.end() &&
        ::lremovexattr(fresh.c_str(), kAccessAcl) != 0 && errno != ENODATA && !unsupported(errno))
        return fileFailure(fresh, errno);
    return Status::okay();
}

}  // namespace

Status checkRightsCanFollow(const std::filesystem::path& file) {
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return Status::okay();
    const uid_t self = ::geteuid();
    if (self == 0) return Status::okay();  // hands on owner and group as they are
    if (!ownersOfTheirOwn(file)) return Status::okay();
    const mode_t owner = (st.st_mode >> 6) & 7, group = (st.st_mode >> 3) & 7, other = st.st_mode & 7;
    const bool groupFollows = mayTakeGroup(st.st_gid);
    const gid_t newGroup = groupFollows ? st.st_gid : ::getegid();
    // The old owner (unless it is this user, or root, whom no mode keeps out) turns into one of the
    // group or one of the others.
    if (st.st_uid != self && st.st_uid != 0) {
        const mode_t now = userInGroup(st.st_uid, newGroup) ? group : other;
        if (owner & ~now) return rightsLost(file, u8"ihr Besitzer");
    }
    // The old group's members turn into others where the group cannot follow.
    if (!groupFollows && (group & ~other)) return rightsLost(file, u8"ihre Gruppe");
    return Status::okay();
}

Status takeOverRights(const std::filesystem::path& from, const std::filesystem::path& fresh) {
    struct stat old {
    }, now{};
    if (::lstat(from.c_str(), &old) != 0 || !S_ISREG(old.st_mode)) return Status::okay();
    if (::lstat(fresh.c_str(), &now) != 0 || !S_ISREG(now.st_mode) || now.st_nlink != 1) return Status::okay();
    const uid_t self = ::geteuid();
    if (self != 0 && now.st_uid != self) return Status::okay();
    // Owner and group first (a change of owner clears the set-id bits), as far as allowed: what
    // could not follow was weighed before the step began.
    const uid_t owner = self == 0 ? old.st_uid : uid_t(-1);
    if ((owner != uid_t(-1) && owner != now.st_uid) || old.st_gid != now.st_gid) {
        if (::lchown(fresh.c_str(), owner, old.st_gid) != 0 && owner != uid_t(-1))
            ::lchown(fresh.c_str(), uid_t(-1), old.st_gid);
    }
    if (Status s = copyAttributes(from, fresh); !s) return s;
    // A file system that keeps no mode of a file's own refuses a change even of this process's file.
    if (::lstat(fresh.c_str(), &now) == 0 && (now.st_mode & 07777) == (old.st_mode & 07777)) return Status::okay();
    if (::chmod(fresh.c_str(), old.st_mode & 07777) != 0 && (ownersOfTheirOwn(fresh) || errno != EPERM))
        return fileFailure(fresh, errno);
    return Status::okay();
}

}  // namespace korvan
