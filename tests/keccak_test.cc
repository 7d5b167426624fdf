#include "support/keccak.h"

#include <gtest/gtest.h>
#ifdef ORVANE_HAVE_OPENSSL
#include <openssl/evp.h>
#endif

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "support/keccak_avx512.h"
#include "support/keccak_x8.h"

namespace orvane {
namespace {

using Digest = std::array<uint8_t, 64>;
using Bytes = std::vector<uint8_t>;

// The digest to compare with: OpenSSL's where the build has it. Without it
// (the Windows build) the portable code stands in, which the table of known
// answers below holds to outside values; the vector engines are then
// checked against it.
Digest ReferenceSha3(const uint8_t* data, std::size_t size) {
  Digest digest{};
#ifdef ORVANE_HAVE_OPENSSL
  unsigned int digest_size = 0;
  EXPECT_EQ(EVP_Digest(data, size, digest.data(), &digest_size, EVP_sha3_512(), nullptr), 1);
  EXPECT_EQ(digest_size, 64u);
#else
  Sha3_512 sha;
  sha.Update(data, size);
  sha.Final(digest.data());
#endif
  return digest;
}

Digest ReferenceSha3(const Bytes& bytes) { return ReferenceSha3(bytes.data(), bytes.size()); }

Bytes RandomBytes(std::size_t size, std::mt19937_64& random) {
  Bytes bytes(size);
  for (auto& byte : bytes) byte = static_cast<uint8_t>(random());
  return bytes;
}

std::string Hex(const Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const uint8_t byte : digest) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0x0f];
  }
  return hex;
}

// Feeds `message` to `sha` in pieces of `chunk` bytes (0: all at once).
Digest HashInChunks(Sha3_512& sha, const Bytes& message, std::size_t chunk) {
  if (chunk == 0) chunk = std::max<std::size_t>(message.size(), 1);
  for (std::size_t at = 0; at < message.size(); at += chunk) {
    sha.Update(message.data() + at, std::min(chunk, message.size() - at));
  }
  Digest digest;
  sha.Final(digest.data());
  return digest;
}

// The single-stream engines: portable and AVX-512 (which is portable again
// on processors without AVX-512), each through a block function and through
// a bare permutation.
struct Engine {
  const char* name;
  Sha3_512 (*make)();
};
constexpr Engine kEngines[] = {
    {"portable blocks", [] { return Sha3_512(); }},
    {"portable permutation", [] { return Sha3_512(KeccakF1600); }},
    {"avx512 blocks", [] { return Sha3_512(Sha3_512AbsorbBlocksAvx512); }},
    {"avx512 permutation", [] { return Sha3_512(KeccakF1600Avx512); }},
};

const std::string kEmptyDigest =
    "a69f73cca23a9ac5c8b567dc185a756e97c982164fe25859e0d1dcc1475c80a6"
    "15b2123af1f5f94c11e3e9402c3ac558f500199d95b6d3e301758586281dcd26";

Bytes Repeated(uint8_t byte, std::size_t size) { return Bytes(size, byte); }
Bytes Text(const char* text) { return Bytes(text, text + std::char_traits<char>::length(text)); }
// Bytes 00 01 02 ... ff 00 01 ...
Bytes Counting(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i);
  return bytes;
}

// Known answers that do not come from this program, so that every build
// (the Windows one too, which has no OpenSSL to compare with) checks its
// engines against an outside reference. The lengths cover the empty
// message, one byte short of the 72-byte block, exactly one block, one byte
// past it, exactly two blocks, and messages of several blocks with and
// without a tail.
struct KnownAnswer {
  const char* name;
  Bytes message;
  const char* digest;
};
const std::vector<KnownAnswer>& KnownAnswers() {
  static const std::vector<KnownAnswer> answers = {
      // NIST's SHA3-512 example for the empty message (also the Len = 0
      // case of the byte-oriented short-message known-answer file).
      {"empty",
       {},
       "a69f73cca23a9ac5c8b567dc185a756e97c982164fe25859e0d1dcc1475c80a6"
       "15b2123af1f5f94c11e3e9402c3ac558f500199d95b6d3e301758586281dcd26"},
      // NIST's SHA3-512 example for the 1600-bit message of bytes A3: 200
      // bytes, two whole blocks and a tail of 56.
      {"200 bytes of a3", Repeated(0xa3, 200),
       "e76dfad22084a8b1467fcf2ffa58361bec7628edf5f3fdc0e4805dc48caeeca8"
       "1b7c13c30adf52a3659584739a2df46be589c51ca1a4a8416df6545a1ce8ba00"},
      // The rest: widely published test messages and counting bytes, their
      // digests computed with OpenSSL (openssl dgst -sha3-512) and with
      // Python's hashlib.sha3_512, two independent implementations that
      // agree on each.
      {"abc", Text("abc"),
       "b751850b1a57168a5693cd924b6b096e08f621827444f70d884f5d0240d2712e"
       "10e116e9192af3c91a7ec57647e3934057340b4cf408d5a56592f8274eec53f0"},
      {"71 counting bytes", Counting(71),
       "3ccc850d53a1287af7b4560b2ef0d43eb5d9a80d62a0e9cf1dbc040135921104"
       "d4395168e90bfc871773ebb34bca1bd67056e1cc7dc7a48ff7c3167d389f117c"},
      {"72 counting bytes", Counting(72),
       "5d63f2bbe971a983ac6847480106e4e1264ee3a0befd79954914e1d86e795b2e"
       "18238f12fc5e46cb9cc78efdec610a93647cc04e1c23d8caaa6a58c21dd26c07"},
      {"73 counting bytes", Counting(73),
       "921d9b7b2b0f3066a1646dbb058c979cb3925dec0f8c269faaa7f9648e73465a"
       "e55ec527257d5d5e1cfdbf5d6799bea1004b6186f5108c74e3b92fe924166558"},
      {"144 counting bytes", Counting(144),
       "e1951b8bcb58ca75a34af80a7a2b765cad4257fe383a79b55bf21f180b75f6e5"
       "b08f09598851eeea7d13486387618d6c6bf88cf23c0088a3f783f59a06d60493"},
      {"56 bytes abcdbcde...", Text("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
       "04a371e84ecfb5b8b77cb48610fca8182dd457ce6f326a0fd3d7ec2f1e91636d"
       "ee691fbe0c985302ba1b0d8dc78c086346b533b49c030d99a27daf1139d6e75e"},
      {"112 bytes abcdefgh...",
       Text("abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmno"
            "ijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu"),
       "afebb2ef542e6579c50cad06d2e578f9f8dd6881d7dc824d26360feebf18a4fa"
       "73e3261122948efcfd492e74e82e2189ed0fb440d187f382270cb455f21dd185"},
      {"1000 counting bytes", Counting(1000),
       "0a96e7c099e956287a7d6c2516befb5089714c38f7c01ab158bcd131b50dd10c"
       "80a71ee8fe850a301fea39e88f9b3f58822b47925700c44efcd5a3ed333f5947"},
      {"a million a", Repeated('a', 1000000),
       "3c3a876da14034ab60627c077bb98f7e120a2a5370212dffb3385a18d4f38859"
       "ed311d0a9d5141ce9cc5c66ee689b266a8aa18ace8282a0e0db596c90b0a7b87"},
  };
  return answers;
}

// Every known answer through every single-stream engine, the message fed
// whole, in pieces of 512 bytes and in pieces of 3 bytes (pieces that fall
// across the block boundaries in every way), and through the reference the
// other tests compare with.
TEST(KeccakTest, KnownAnswersWholeAndInChunks) {
  for (const KnownAnswer& answer : KnownAnswers()) {
    SCOPED_TRACE(answer.name);
    EXPECT_EQ(Hex(ReferenceSha3(answer.message)), answer.digest);
    for (const Engine& engine : kEngines) {
      SCOPED_TRACE(engine.name);
      Sha3_512 sha = engine.make();
      for (const std::size_t chunk : {0u, 512u, 3u}) {
        EXPECT_EQ(Hex(HashInChunks(sha, answer.message, chunk)), answer.digest)
            << "chunk " << chunk;
      }
    }
  }
}

// Every length from 0 to 300 bytes (so every tail size, and the padding
// bytes 0x06 and 0x80 meeting in one byte at length 71 mod 72), fed whole,
// byte by byte and in pieces around the rate. One object serves all the
// messages, so Final must also leave it ready for the next.
TEST(KeccakTest, EveryShortLengthInChunks) {
  std::mt19937_64 random(1);
  for (const Engine& engine : kEngines) {
    SCOPED_TRACE(engine.name);
    Sha3_512 sha = engine.make();
    for (std::size_t size = 0; size <= 300; ++size) {
      const Bytes message = RandomBytes(size, random);
      const Digest expected = ReferenceSha3(message);
      for (const std::size_t chunk : {0u, 1u, 71u, 72u, 73u}) {
        EXPECT_EQ(HashInChunks(sha, message, chunk), expected)
            << "size " << size << " chunk " << chunk;
      }
    }
  }
}

// A long message, in pieces that fall on and off block boundaries.
TEST(KeccakTest, LongMessageInChunks) {
  std::mt19937_64 random(2);
  const Bytes message = RandomBytes((1 << 20) + 13, random);
  const Digest expected = ReferenceSha3(message);
  for (const Engine& engine : kEngines) {
    SCOPED_TRACE(engine.name);
    Sha3_512 sha = engine.make();
    for (const std::size_t chunk : {0u, 72u, 4099u, 65536u, 72u * 1000 + 5}) {
      EXPECT_EQ(HashInChunks(sha, message, chunk), expected) << "chunk " << chunk;
    }
    // Pieces of random sizes, empty ones included.
    for (std::size_t at = 0; at < message.size();) {
      const std::size_t piece = std::min<std::size_t>(random() % 300, message.size() - at);
      sha.Update(message.data() + at, piece);
      at += piece;
    }
    Digest digest;
    sha.Final(digest.data());
    EXPECT_EQ(digest, expected);
  }
}

TEST(KeccakTest, ResetDiscardsWhatWasAbsorbed) {
  std::mt19937_64 random(3);
  const Bytes junk = RandomBytes(200, random);
  const Bytes message = RandomBytes(100, random);
  for (const std::size_t junk_size : {1u, 72u, 200u}) {
    Sha3_512 sha;
    sha.Update(junk.data(), junk_size);
    sha.Reset();
    EXPECT_EQ(HashInChunks(sha, message, 0), ReferenceSha3(message)) << junk_size;
  }
}

// The AVX-512 permutation and block function against the portable ones, on
// random states (all 25 lanes, not only the ones SHA3-512 hashes into).
TEST(KeccakTest, Avx512PermutationMatchesScalar) {
  if (!CpuHasAvx512()) GTEST_SKIP() << "no AVX-512 on this processor";
  std::mt19937_64 random(4);
  for (int trial = 0; trial < 200; ++trial) {
    uint64_t scalar[25];
    for (auto& lane : scalar) lane = trial == 0 ? 0 : random();
    uint64_t vector[25];
    std::copy(std::begin(scalar), std::end(scalar), vector);
    for (int times = 0; times < 3; ++times) {
      KeccakF1600(scalar);
      KeccakF1600Avx512(vector);
      ASSERT_TRUE(std::equal(std::begin(scalar), std::end(scalar), vector))
          << "trial " << trial << " application " << times;
    }
    const std::size_t blocks = 1 + trial % 4;
    const Bytes data = RandomBytes(blocks * kSha3_512Rate, random);
    Sha3_512AbsorbBlocks(scalar, data.data(), blocks);
    Sha3_512AbsorbBlocksAvx512(vector, data.data(), blocks);
    ASSERT_TRUE(std::equal(std::begin(scalar), std::end(scalar), vector))
        << "trial " << trial << " after " << blocks << " blocks";
  }
}

using Message = std::span<const uint8_t>;

// Drives the eight lanes the way a caller hashing many files would: each
// lane works through its own queue of messages, a lane is finished as soon
// as less than a block of its message is left and starts its next message
// at once, and in each call a random subset of the busy lanes takes part
// (the others pass null and must keep their state). Call sizes are random,
// so lanes end and restart at different times.
class LaneDriver {
 public:
  LaneDriver(std::vector<std::vector<Message>> queues, uint64_t seed)
      : queues_(std::move(queues)), random_(seed) {}

  // Runs every queue to its end; the digests in queue order, lane by lane.
  std::vector<std::vector<Digest>> Run(Sha3_512x8& lanes) {
    std::vector<std::vector<Digest>> digests(8);
    std::array<std::size_t, 8> next{};      // index of the message in progress
    std::array<std::size_t, 8> absorbed{};  // its bytes absorbed so far
    for (;;) {
      // Finish (and move on from) every message with less than a block left.
      for (int lane = 0; lane < 8; ++lane) {
        while (next[lane] < queues_[lane].size()) {
          const Message message = queues_[lane][next[lane]];
          const std::size_t left = message.size() - absorbed[lane];
          if (left >= Sha3_512x8::kRate) break;
          Digest digest;
          lanes.FinalLane(lane, message.data() + absorbed[lane], left, digest.data());
          digests[lane].push_back(digest);
          ++next[lane];
          absorbed[lane] = 0;
        }
      }
      std::array<const uint8_t*, 8> data{};
      std::size_t most = SIZE_MAX;
      bool any_busy = false;
      for (int lane = 0; lane < 8; ++lane) {
        if (next[lane] == queues_[lane].size()) continue;
        any_busy = true;
        if (random_() % 4 == 0) continue;  // sits this call out
        const Message message = queues_[lane][next[lane]];
        data[lane] = message.data() + absorbed[lane];
        most = std::min(most, (message.size() - absorbed[lane]) / Sha3_512x8::kRate);
      }
      if (!any_busy) return digests;
      if (most == SIZE_MAX) continue;  // every busy lane sat out
      const std::size_t blocks = 1 + random_() % std::min<std::size_t>(most, 40);
      lanes.AbsorbBlocks(data.data(), blocks);
      for (int lane = 0; lane < 8; ++lane) {
        if (data[lane] != nullptr) absorbed[lane] += blocks * Sha3_512x8::kRate;
      }
    }
  }

 private:
  std::vector<std::vector<Message>> queues_;
  std::mt19937_64 random_;
};

// Every message length from 0 to 300 and a few long ones, at every
// alignment, spread over seven lanes in queues of different lengths; lane 7
// stays idle throughout and must still be reset at the end. Runs on every
// processor: without AVX-512 the lanes take the scalar way.
TEST(KeccakTest, EightLanesOfMessageQueues) {
  std::mt19937_64 random(5);
  std::vector<std::size_t> sizes;
  for (std::size_t size = 0; size <= 300; ++size) sizes.push_back(size);
  for (const std::size_t size : {5000u, 72u * 300, 100003u, (1u << 20) + 13}) {
    sizes.push_back(size);
  }
  std::shuffle(sizes.begin(), sizes.end(), random);
  std::vector<Bytes> storage;
  storage.reserve(sizes.size());
  std::vector<std::vector<Message>> queues(8);
  std::discrete_distribution<int> pick_lane({1, 2, 3, 4, 5, 6, 7, 0});
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const std::size_t misalignment = i % 8;
    storage.push_back(RandomBytes(misalignment + sizes[i], random));
    queues[pick_lane(random)].push_back(Message(storage.back()).subspan(misalignment));
  }
  for (const uint64_t seed : {11u, 12u, 13u}) {
    SCOPED_TRACE(seed);
    Sha3_512x8 lanes;
    const std::vector<std::vector<Digest>> digests = LaneDriver(queues, seed).Run(lanes);
    for (int lane = 0; lane < 8; ++lane) {
      ASSERT_EQ(digests[lane].size(), queues[lane].size());
      for (std::size_t i = 0; i < queues[lane].size(); ++i) {
        const Message message = queues[lane][i];
        EXPECT_EQ(digests[lane][i], ReferenceSha3(message.data(), message.size()))
            << "lane " << lane << " message " << i << " of size " << message.size();
      }
    }
    Digest idle;
    lanes.FinalLane(7, nullptr, 0, idle.data());
    EXPECT_EQ(Hex(idle), kEmptyDigest);
  }
}

// Every known answer through the eight lanes: each message in turn in each
// lane, beside the other messages in the other lanes.
TEST(KeccakTest, EightLanesKnownAnswers) {
  const std::vector<KnownAnswer>& answers = KnownAnswers();
  std::vector<std::vector<Message>> queues(8);
  for (int lane = 0; lane < 8; ++lane) {
    for (std::size_t i = 0; i < answers.size(); ++i) {
      queues[static_cast<std::size_t>(lane)].push_back(
          answers[(i + lane) % answers.size()].message);
    }
  }
  Sha3_512x8 lanes;
  const std::vector<std::vector<Digest>> digests = LaneDriver(queues, 21).Run(lanes);
  for (int lane = 0; lane < 8; ++lane) {
    ASSERT_EQ(digests[lane].size(), answers.size());
    for (std::size_t i = 0; i < answers.size(); ++i) {
      const KnownAnswer& answer = answers[(i + lane) % answers.size()];
      EXPECT_EQ(Hex(digests[lane][i]), answer.digest) << "lane " << lane << ", " << answer.name;
    }
  }
}

// ResetLane drops a message in progress in that lane only; calls with no
// lane taking part, or with no blocks, change nothing.
TEST(KeccakTest, EightLanesResetAndEmptyCalls) {
  std::mt19937_64 random(6);
  const Bytes message = RandomBytes(72 * 3 + 10, random);
  Sha3_512x8 lanes;
  std::array<const uint8_t*, 8> all{};
  all.fill(message.data());
  lanes.AbsorbBlocks(all.data(), 2);
  lanes.ResetLane(4);
  const std::array<const uint8_t*, 8> none{};
  lanes.AbsorbBlocks(none.data(), 3);
  lanes.AbsorbBlocks(all.data(), 0);
  std::array<const uint8_t*, 8> rest{};
  rest.fill(message.data() + 72 * 2);
  rest[4] = message.data();
  lanes.AbsorbBlocks(rest.data(), 1);
  for (int lane = 0; lane < 8; ++lane) {
    Digest digest;
    if (lane == 4) {
      lanes.FinalLane(lane, message.data() + 72, 10, digest.data());
      EXPECT_EQ(digest, ReferenceSha3(message.data(), 72 + 10));
    } else {
      lanes.FinalLane(lane, message.data() + 72 * 3, 10, digest.data());
      EXPECT_EQ(digest, ReferenceSha3(message)) << "lane " << lane;
    }
  }
}

}  // namespace
}  // namespace orvane
