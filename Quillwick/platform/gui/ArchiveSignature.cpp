#include "Quillwick/platform/gui/ArchiveSignature.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>

#include <QFile>

#include <openssl/bn.h>
#include <openssl/evp.h>

#include "helperkit/Base64.h"

namespace qw::ArchiveSignature {
namespace {

// The library verifies an Ed25519 signature only over a message held whole in memory, and an archive
// may be a gigabyte. The message enters the check only through SHA-512, which takes it in pieces; the
// rest is the curve's arithmetic (RFC 8032, 5.1), done here on public values, where time may vary.
using Number = std::unique_ptr<BIGNUM, decltype(&BN_free)>;
using Bytes = std::array<unsigned char, 32>;

Number number() { return Number(BN_new(), &BN_free); }

Number littleEndian(const unsigned char* bytes, int size) { return Number(BN_lebin2bn(bytes, size, nullptr), &BN_free); }

class Curve {
public:
    struct Point {
        Number x = number(), y = number(), z = number(), t = number();
    };

    Curve() {
        BN_set_bit(p_.get(), 255);
        BN_sub_word(p_.get(), 19);
        BIGNUM* low = nullptr;
        BN_dec2bn(&low, "27742317777372353535851937790883648493");
        BN_set_bit(order_.get(), 252);
        BN_add(order_.get(), order_.get(), low);
        BN_free(low);
        // d = -121665 / 121666
        const Number a = small(121665), b = small(121666);
        Number inverse = number();
        BN_mod_inverse(inverse.get(), b.get(), p_.get(), ctx_.get());
        d2_ = sub(small(0), mul(a, inverse));
        d_ = mul(d2_, small(1));
        d2_ = add(d2_, d2_);
        // The square root of -1: 2^((p - 1) / 4).
        Number exponent = number();
        BN_sub_word(BN_copy(exponent.get(), p_.get()), 1);
        BN_rshift(exponent.get(), exponent.get(), 2);
        BN_mod_exp(sqrtMinusOne_.get(), small(2).get(), exponent.get(), p_.get(), ctx_.get());
        Bytes base;
        base.fill(0x66);
        base[0] = 0x58;
        base_ = *decode(base.data());
    }

    bool valid() const { return ctx_ && base_.x; }
    const BIGNUM* order() const { return order_.get(); }
    const Point& base() const { return base_; }

    std::optional<Point> decode(const unsigned char* encoded) const {
        Bytes bytes;
        std::copy(encoded, encoded + 32, bytes.begin());
        const bool odd = bytes[31] >> 7;
        bytes[31] &= 0x7f;
        // As the library reads a key: y past p counts modulo p, and x = 0 takes either sign. R is never
        // decoded, only compared with a canonical encoding, so it gains nothing from this.
        Number y = littleEndian(bytes.data(), 32);
        BN_nnmod(y.get(), y.get(), p_.get(), ctx_.get());
        const Number yy = mul(y, y);
        const Number u = sub(yy, small(1)), v = add(mul(d_, yy), small(1));
        const Number v3 = mul(mul(v, v), v);
        const Number v7 = mul(mul(v3, v3), v);
        Number exponent = number();
        BN_sub_word(BN_copy(exponent.get(), p_.get()), 5);
        BN_rshift(exponent.get(), exponent.get(), 3);
        Number power = number();
        BN_mod_exp(power.get(), mul(u, v7).get(), exponent.get(), p_.get(), ctx_.get());
        Number x = mul(mul(u, v3), power);
        const Number check = mul(v, mul(x, x));
        if (BN_cmp(check.get(), u.get()) != 0) {
            if (!BN_is_zero(add(check, u).get()))
                return std::nullopt;
            x = mul(x, sqrtMinusOne_);
        }
        if (bool(BN_is_odd(x.get())) != odd)
            x = sub(small(0), x);
        Point point;
        point.t = mul(x, y);
        point.x = std::move(x);
        point.y = std::move(y);
        point.z = small(1);
        return point;
    }

    Bytes encode(const Point& point) const {
        Number inverse = number();
        BN_mod_inverse(inverse.get(), point.z.get(), p_.get(), ctx_.get());
        const Number x = mul(point.x, inverse), y = mul(point.y, inverse);
        Bytes bytes;
        BN_bn2lebinpad(y.get(), bytes.data(), int(bytes.size()));
        bytes[31] |= BN_is_odd(x.get()) ? 0x80 : 0;
        return bytes;
    }

    // The unified addition on extended coordinates, which doubles as well.
    Point add(const Point& a, const Point& b) const {
        const Number pa = mul(sub(a.y, a.x), sub(b.y, b.x)), pb = mul(add(a.y, a.x), add(b.y, b.x));
        const Number c = mul(mul(a.t, d2_), b.t), d = mul(add(a.z, a.z), b.z);
        const Number e = sub(pb, pa), f = sub(d, c), g = add(d, c), h = add(pb, pa);
        Point sum;
        sum.x = mul(e, f);
        sum.y = mul(g, h);
        sum.t = mul(e, h);
        sum.z = mul(f, g);
        return sum;
    }

    Point negate(const Point& a) const {
        Point negative;
        negative.x = sub(small(0), a.x);
        negative.y = mul(a.y, small(1));
        negative.z = mul(a.z, small(1));
        negative.t = sub(small(0), a.t);
        return negative;
    }

    Point multiply(const BIGNUM* scalar, const Point& point) const {
        Point result;
        result.x = small(0);
        result.y = small(1);
        result.z = small(1);
        result.t = small(0);
        for (int bit = BN_num_bits(scalar) - 1; bit >= 0; --bit) {
            result = add(result, result);
            if (BN_is_bit_set(scalar, bit))
                result = add(result, point);
        }
        return result;
    }

    Number reduce(const unsigned char* bytes, int size) const {
        Number value = littleEndian(bytes, size);
        BN_nnmod(value.get(), value.get(), order_.get(), ctx_.get());
        return value;
    }

private:
    static Number small(BN_ULONG value) {
        Number n = number();
        BN_set_word(n.get(), value);
        return n;
    }
    Number mul(const Number& a, const Number& b) const {
        Number r = number();
        BN_mod_mul(r.get(), a.get(), b.get(), p_.get(), ctx_.get());
        return r;
    }
    Number add(const Number& a, const Number& b) const {
        Number r = number();
        BN_mod_add(r.get(), a.get(), b.get(), p_.get(), ctx_.get());
        return r;
    }
    Number sub(const Number& a, const Number& b) const {
        Number r = number();
        BN_mod_sub(r.get(), a.get(), b.get(), p_.get(), ctx_.get());
        return r;
    }

    std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> ctx_{BN_CTX_new(), &BN_CTX_free};
    Number p_ = number(), order_ = number(), d_ = number(), d2_ = number(), sqrtMinusOne_ = number();
    Point base_;
};

// `feed` hands the message to the digest in pieces, false when it cannot be read.
bool verifyMessage(const QString& signature, const QByteArray& publicKey,
                   const std::function<bool(EVP_MD_CTX* digest)>& feed) {
    const auto bytes = Base64::decode(signature.trimmed().toStdString());
    if (!bytes || bytes->size() != 64 || publicKey.size() != 32)
        return false;
    const auto* key = reinterpret_cast<const unsigned char*>(publicKey.constData());
    const Curve curve;
    const Number s = littleEndian(bytes->data() + 32, 32);
    const auto a = curve.decode(key);
    if (!curve.valid() || BN_cmp(s.get(), curve.order()) >= 0 || !a)
        return false;
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> digest(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    unsigned char hash[64];
    unsigned int hashSize = 0;
    if (!digest || EVP_DigestInit_ex(digest.get(), EVP_sha512(), nullptr) != 1 ||
        EVP_DigestUpdate(digest.get(), bytes->data(), 32) != 1 || EVP_DigestUpdate(digest.get(), key, 32) != 1 ||
        !feed(digest.get()) || EVP_DigestFinal_ex(digest.get(), hash, &hashSize) != 1 || hashSize != 64)
        return false;
    const Number k = curve.reduce(hash, 64);
    // R must be [S]B - [k]A, to the byte.
    const Bytes r = curve.encode(curve.add(curve.multiply(s.get(), curve.base()), curve.multiply(k.get(), curve.negate(*a))));
    return std::equal(r.begin(), r.end(), bytes->begin());
}

}  // namespace

bool verify(const QByteArray& archive, const QString& signature, const QByteArray& publicKey) {
    return verifyMessage(signature, publicKey, [&](EVP_MD_CTX* digest) {
        return EVP_DigestUpdate(digest, archive.constData(), std::size_t(archive.size())) == 1;
    });
}

bool verifyFile(const QString& path, const QString& signature, const QByteArray& publicKey,
                const std::atomic<bool>* cancelled) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return verifyMessage(signature, publicKey, [&](EVP_MD_CTX* digest) {
        QByteArray piece(qsizetype(1) << 20, Qt::Uninitialized);
        for (;;) {
            if (cancelled && *cancelled)
                return false;
            const qint64 read = file.read(piece.data(), piece.size());
            if (read < 0)
                return false;
            if (read == 0)
                return true;
            if (EVP_DigestUpdate(digest, piece.constData(), std::size_t(read)) != 1)
                return false;
        }
    });
}

}  // namespace qw::ArchiveSignature
