/*
 * Decides whether a file may go on to the dynamic linker by reading its ELF header and program
 * headers through a descriptor. checkModuleFile opens and measures the file and confirms the
 * magic, then hands the header and that one measured size to checkHeader and after it to
 * checkSegments. The order matters, because checkSegments relies on the entry size, count and
 * table position that checkHeader has accepted. The first refusal puts its description in *why and
 * ends the check; on success *why is left as it was.
 */
#include "ModuleFileCheck.h"

#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

namespace earshot {
namespace host {

namespace {

// The ELF flavour this process is made of.
#if __SIZEOF_POINTER__ == 8
using Ehdr = Elf64_Ehdr;
using Phdr = Elf64_Phdr;
constexpr unsigned char kClass = ELFCLASS64;
#else
using Ehdr = Elf32_Ehdr;
using Phdr = Elf32_Phdr;
constexpr unsigned char kClass = ELFCLASS32;
#endif

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr unsigned char kDataEncoding = ELFDATA2LSB;
#else
constexpr unsigned char kDataEncoding = ELFDATA2MSB;
#endif

// EM_NONE where this file does not know the machine: then any machine is let through to the
// dynamic linker, which refuses a foreign one cleanly.
#if defined(__x86_64__)
constexpr uint16_t kMachine = EM_X86_64;
#elif defined(__i386__)
constexpr uint16_t kMachine = EM_386;
#elif defined(__aarch64__)
constexpr uint16_t kMachine = EM_AARCH64;
#elif defined(__arm__)
constexpr uint16_t kMachine = EM_ARM;
#elif defined(__riscv)
constexpr uint16_t kMachine = EM_RISCV;
#elif defined(__powerpc64__)
constexpr uint16_t kMachine = EM_PPC64;
#elif defined(__s390x__)
constexpr uint16_t kMachine = EM_S390;
#else
constexpr uint16_t kMachine = EM_NONE;
#endif

// Closes a file descriptor when it goes out of scope.
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : mFd(fd) {}
    // A failed open leaves a negative number here, which must not reach close.
    ~FileDescriptor() {
        if (mFd >= 0) close(mFd);
    }
    // Two owners of one number would close it twice, and the second close could hit an unrelated
    // descriptor opened in between.
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return mFd; }

  private:
    const int mFd;
};

// Reads exactly size bytes at offset; false with errno set on an error or a short read (the
// file shrank since it was measured: EIO).
bool readAt(int fd, void* buffer, size_t size, uint64_t offset) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        const ssize_t n = pread(fd, bytes, size, static_cast<off_t>(offset));
        // An interrupted call has read nothing, so the same request is simply repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            errno = EIO;
            return false;
        }
        // pread may return less than was asked: if 40 of 64 bytes arrive, the next turn asks for
        // 24 at offset + 40.
        bytes += n;
        size -= static_cast<size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    return true;
}

// Here end is the offset just past the last byte needed, so it exceeds size in every message.
std::string truncated(const char* what, uint64_t end, uint64_t size) {
    return std::string("truncated: ") + what + " ends at byte " + std::to_string(end) + " of " +
           std::to_string(size);
}

// Checks the identification and the fixed header fields.
bool checkHeader(const Ehdr& header, uint64_t fileSize, std::string* why) {
    // Class and encoding come first because they decide the layout and byte order of the fields
    // tested below; e_ident itself is plain bytes, readable in either flavour.
    if (header.e_ident[EI_CLASS] != kClass) {
        *why = "ELF class " + std::to_string(header.e_ident[EI_CLASS]) + ", not this machine's " +
               std::to_string(kClass);
        return false;
    }
    if (header.e_ident[EI_DATA] != kDataEncoding) {
        *why = "ELF data encoding " + std::to_string(header.e_ident[EI_DATA]) +
               ", not this machine's " + std::to_string(kDataEncoding);
        return false;
    }
    if (kMachine != EM_NONE && header.e_machine != kMachine) {
        *why = "ELF machine " + std::to_string(header.e_machine) + ", not this machine's " +
               std::to_string(kMachine);
        return false;
    }
    if (header.e_type != ET_DYN) {
        *why = "ELF type " + std::to_string(header.e_type) + ", not a shared object";
        return false;
    }
    // checkSegments steps through the table by sizeof(Phdr), so any other entry size would make it
    // read misplaced entries.
    if (header.e_phentsize != sizeof(Phdr)) {
        *why = "program header entries of " + std::to_string(header.e_phentsize) + " bytes, not " +
               std::to_string(sizeof(Phdr));
        return false;
    }
    // PN_XNUM says that the real count is stored in a section header, which is not read here.
    if (header.e_phnum == 0 || header.e_phnum == PN_XNUM) {
        *why = "unusable program header count " + std::to_string(header.e_phnum);
        return false;
    }
    // e_phnum and e_phentsize are 16-bit, so the table's size cannot overflow; its offset
    // can be anything.
    const uint64_t tableSize = uint64_t{header.e_phnum} * header.e_phentsize;
    // Subtracting instead of adding avoids wraparound, and the first test keeps the subtraction
    // from going below zero. With a 1000-byte file, a table of 112 bytes at 900 is refused, since
    // only 100 bytes remain.
    if (header.e_phoff > fileSize || tableSize > fileSize - header.e_phoff) {
        // Used only in the message; it stops at UINT64_MAX where the sum would wrap.
        const uint64_t end =
            header.e_phoff > UINT64_MAX - tableSize ? UINT64_MAX : header.e_phoff + tableSize;
        *why = truncated("program header table", end, fileSize);
        return false;
    }
    return true;
}

// Checks that every loadable segment's bytes lie inside the file.
bool checkSegments(int fd, const Ehdr& header, uint64_t fileSize, std::string* why) {
    size_t loadable = 0;
    for (uint16_t i = 0; i < header.e_phnum; ++i) {
        Phdr segment;
        // This offset cannot overflow, as checkHeader has placed the whole table inside the file.
        if (!readAt(fd, &segment, sizeof(segment), header.e_phoff + uint64_t{i} * sizeof(Phdr))) {
            *why = std::string("cannot read program header: ") + strerror(errno);
            return false;
        }
        if (segment.p_type != PT_LOAD) continue;
        ++loadable;
        // p_filesz is what counts, not p_memsz: the part of a segment beyond its file bytes is
        // zero-filled memory and needs nothing from the file.
        if (segment.p_offset > fileSize || segment.p_filesz > fileSize - segment.p_offset) {
            const uint64_t end = segment.p_offset > UINT64_MAX - segment.p_filesz
                                     ? UINT64_MAX
                                     : segment.p_offset + segment.p_filesz;
            *why = truncated("segment", end, fileSize);
            return false;
        }
    }
    if (loadable == 0) {
        *why = "no loadable segment";
        return false;
    }
    return true;
}

}  // namespace

bool checkModuleFile(const char* path, std::string* why) {
    const FileDescriptor file(open(path, O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) {
        *why = std::string("cannot open: ") + strerror(errno);
        return false;
    }
    struct stat status;
    // Asking the open descriptor, not the path, ties the size to the same file the reads use, even
    // if the path is replaced meanwhile.
    if (fstat(file.get(), &status) != 0) {
        *why = std::string("cannot stat: ") + strerror(errno);
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        *why = "not a regular file";
        return false;
    }
    const uint64_t fileSize = static_cast<uint64_t>(status.st_size);

    Ehdr header;
    // Only the magic is filled in here, so a short file gets the fitting message: 3 bytes are "not
    // an ELF file", while 20 bytes with the right magic are a truncated ELF header.
    if (fileSize < SELFMAG || !readAt(file.get(), &header, SELFMAG, 0) ||
        memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) {
        *why = "not an ELF file";
        return false;
    }
    if (fileSize < sizeof(header)) {
        *why = truncated("ELF header", sizeof(header), fileSize);
        return false;
    }
    if (!readAt(file.get(), &header, sizeof(header), 0)) {
        *why = std::string("cannot read the ELF header: ") + strerror(errno);
        return false;
    }
    return checkHeader(header, fileSize, why) && checkSegments(file.get(), header, fileSize, why);
}

}  // namespace host
}  // namespace earshot
