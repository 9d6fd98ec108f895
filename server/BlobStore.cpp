#include "BlobStore.h"

#include <filesystem>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;

BlobStore::BlobStore(const std::string &dataDir) : dir_((fs::path(dataDir) / "blobs").string())
{
    fs::create_directories(dir_);
    // Temporary files of uploads that never completed (a crash, a kill) are not content.
    for (auto &entry : fs::directory_iterator(dir_))
        if (entry.path().filename().string().rfind("tmp-", 0) == 0)
            fs::remove(entry.path());
}

std::optional<std::string> BlobStore::path(const std::string &blob) const
{
    if (blob.size() != 32 || blob.find_first_not_of("0123456789abcdef") != std::string::npos)
        return std::nullopt;
    return (fs::path(dir_) / blob).string();
}

void BlobStore::remove(const std::string &blob) const
{
    if (auto p = path(blob)) {
        std::error_code ec;
        fs::remove(*p, ec);
    }
}

ObjectRow BlobStore::encrypt(const ObjectRow &plain, const std::string &passPhrase,
                             const std::string &formatPassPhrase) const
{
    std::ifstream in(path(plain.blob).value_or(""), std::ios::binary);
    if (!in) throw std::runtime_error("the content could not be read");
    std::string header = vxformat::header(passPhrase, formatPassPhrase);
    vxformat::Cipher cipher(passPhrase, true);
    Writer writer(*this);
    writer.write(header.data(), header.size());
    std::vector<char> chunk(1 << 20);
    std::string out;
    while (in) {
        in.read(chunk.data(), std::streamsize(chunk.size()));
        out.clear();
        cipher.update(chunk.data(), size_t(in.gcount()), out);
        writer.write(out.data(), out.size());
    }
    out.clear();
    cipher.finish(out);
    writer.write(out.data(), out.size());
    ObjectRow row = writer.commit();
    remove(plain.blob);
    row.name = plain.name;
    row.size = plain.size;
    row.sha256 = plain.sha256;
    row.keyCheck = header;
    return row;
}

BlobStore::Writer::Writer(const BlobStore &store)
    : store_(store), tempPath_((fs::path(store.dir_) / ("tmp-" + util::randomHex(16))).string())
{
    file_ = std::fopen(tempPath_.c_str(), "wb");
    if (!file_)
        throw std::runtime_error("cannot write content");
    std::setvbuf(file_, nullptr, _IOFBF, 1 << 20);
}

BlobStore::Writer::~Writer()
{
    if (file_) {
        std::fclose(file_);
        std::error_code ec;
        fs::remove(tempPath_, ec);
    }
}

bool BlobStore::Writer::write(const char *data, size_t size)
{
    if (failed_) return false;
    sha_.update(data, size);
    size_ += int64_t(size);
    failed_ = std::fwrite(data, 1, size, file_) != size;
    return !failed_;
}

ObjectRow BlobStore::Writer::commit()
{
    bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    std::error_code ec;
    ObjectRow row;
    row.blob = util::randomHex(16);
    if (failed_ || !closed) {
        fs::remove(tempPath_, ec);
        throw std::runtime_error("the content could not be written");
    }
    fs::rename(tempPath_, fs::path(store_.dir_) / row.blob, ec);
    if (ec) {
        fs::remove(tempPath_, ec);
        throw std::runtime_error("the content could not be stored");
    }
    row.size = size_;
    row.sha256 = sha_.finishHex();
    return row;
}
