#include "core/net/digest.h"

#include <openssl/evp.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

std::string md5_hex(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &size, EVP_md5(), nullptr) != 1)
        throw std::runtime_error("md5 digest failed");
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (unsigned int i = 0; i < size; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 0x0f];
    }
    return out;
}

std::string md5_of_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open())
        return std::string();
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return in.bad() ? std::string() : md5_hex(bytes);
}

std::string base64_encode(const std::vector<unsigned char>& bytes) {
    if (bytes.empty())
        return {};
    std::unique_ptr<EVP_ENCODE_CTX, void (*)(EVP_ENCODE_CTX*)> ctx(EVP_ENCODE_CTX_new(),
                                                                   EVP_ENCODE_CTX_free);
    if (!ctx)
        throw std::runtime_error("base64 encoding failed");
    // Every 48 input bytes give a 64-character line and its line break; the
    // final block adds at most one more line and a terminating zero.
    std::string out((bytes.size() / 48 + 2) * 66, '\0');
    auto* dst = reinterpret_cast<unsigned char*>(&out[0]);
    int written = 0, total = 0;
    EVP_EncodeInit(ctx.get());
    if (EVP_EncodeUpdate(ctx.get(), dst, &written, bytes.data(), static_cast<int>(bytes.size())) !=
        1)
        throw std::runtime_error("base64 encoding failed");
    total += written;
    EVP_EncodeFinal(ctx.get(), dst + total, &written);
    total += written;
    out.resize(static_cast<size_t>(total));
    if (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

std::vector<unsigned char> hmac_sha1(const std::string& key, const std::string& data) {
    // HMAC pads its key with zero bytes to the block size, so an empty key is
    // the same as a single zero byte; passing that avoids providers that
    // refuse zero-length keys.
    static const unsigned char zero_key = 0;
    const void* k = key.empty() ? static_cast<const void*>(&zero_key) : key.data();
    size_t klen = key.empty() ? 1 : key.size();
    std::vector<unsigned char> mac(EVP_MAX_MD_SIZE);
    size_t len = 0;
    if (!EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA1", nullptr, k, klen,
                   reinterpret_cast<const unsigned char*>(data.data()), data.size(), mac.data(),
                   mac.size(), &len))
        throw std::runtime_error("hmac-sha1 failed");
    mac.resize(len);
    return mac;
}
