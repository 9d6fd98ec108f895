// File content under DATA/blobs, named by random ids (never by a client's file name). Content is
// written to a temporary name and renamed when complete, so a broken upload leaves nothing.
#pragma once

#include "Store.h"
#include "Util.h"
#include "VxFormat.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

class BlobStore {
public:
    explicit BlobStore(const std::string &dataDir);
    // The path of a stored blob; nothing for a name that is not a blob id.
    std::optional<std::string> path(const std::string &blob) const;
    const std::string &directory() const { return dir_; }
    void remove(const std::string &blob) const;

    // Stores plain content again in the vxenc format under a pass phrase: a new blob with the
    // same size and SHA-256 (those of the plain content) and the check block; the plain blob goes.
    ObjectRow encrypt(const ObjectRow &plain, const std::string &passPhrase,
                      const std::string &formatPassPhrase) const;

    // Streams one upload to disk, with its size and SHA-256 over the bytes received.
    class Writer {
    public:
        explicit Writer(const BlobStore &store);
        ~Writer();
        Writer(const Writer &) = delete;
        Writer &operator=(const Writer &) = delete;
        bool write(const char *data, size_t size);
        // Renames the content into place; the row's blob, size, sha256 and keyCheck are filled.
        ObjectRow commit();
        int64_t size() const { return size_; }
        std::string peekSha256() const { return sha_.peekHex(); }

    private:
        const BlobStore &store_;
        std::string tempPath_;
        std::FILE *file_ = nullptr;
        util::Sha256 sha_;
        int64_t size_ = 0;
        bool failed_ = false;
    };

private:
    std::string dir_;
};
