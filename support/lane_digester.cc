#include "support/lane_digester.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <future>
#include <system_error>

#include "support/digester.h"

namespace orvane {

LaneDigester::LaneDigester(FileOpener& opener) : opener_(opener) {}

void LaneDigester::DigestAlone(InputFile& file, uint64_t tag, int64_t size, const JobDone& done) {
  for (std::vector<uint8_t>& buffer : big_buffers_) {
    if (buffer.empty()) buffer.resize(kBigBuffer);
  }
  Sha3_512 sponge(Sha3_512AbsorbBlocksAvx512);
  // One stream cannot be digested in parallel, but its reading can overlap
  // its digesting: the next block is read on another thread meanwhile. Only
  // one thread reads the file at a time.
  const auto read_into = [&file](std::vector<uint8_t>& buffer) {
    return file.Read(buffer.data(), buffer.size());
  };
  int current = 0;
  int64_t got = read_into(big_buffers_[0]);
  while (got > 0) {
    std::vector<uint8_t>& next_buffer = big_buffers_[1 - current];
    std::future<int64_t> next;
    try {
      next = std::async(std::launch::async, read_into, std::ref(next_buffer));
    } catch (const std::system_error&) {
      // No thread to be had: read after digesting instead.
    }
    sponge.Update(big_buffers_[current].data(), static_cast<std::size_t>(got));
    got = next.valid() ? next.get() : read_into(next_buffer);
    current = 1 - current;
  }
  if (got < 0) {
    done(tag, IoStatus::kFailed, {}, size);
    return;
  }
  uint8_t digest[kSha3_512DigestSize];
  sponge.Final(digest);
  done(tag, IoStatus::kOk, HexText(digest, sizeof digest), size);
}

bool LaneDigester::Start(const Job& job, Lane& lane, const JobDone& done) {
  std::unique_ptr<InputFile> file;
  const IoStatus status = opener_.OpenForRead(job.path, &file);
  if (status != IoStatus::kOk) {
    done(job.tag, status, {}, -1);
    return false;
  }
  const int64_t size = job.size >= 0 ? job.size : file->Size();
  if (size >= kBigFile) {
    DigestAlone(*file, job.tag, file->Size(), done);
    return false;
  }
  if (lane.buffer.empty()) lane.buffer.resize(kLaneBuffer);
  lane.active = true;
  lane.tag = job.tag;
  lane.size = file->Size();
  lane.file = std::move(file);
  lane.begin = 0;
  lane.end = 0;
  lane.at_end = false;
  return true;
}

void LaneDigester::Refill(int index, const JobDone& done) {
  Lane& lane = lanes_[static_cast<std::size_t>(index)];
  while (lane.end - lane.begin < Sha3_512x8::kRate && !lane.at_end) {
    // Keep the unabsorbed tail, then read as much as the buffer holds.
    std::memmove(lane.buffer.data(), lane.buffer.data() + lane.begin, lane.end - lane.begin);
    lane.end -= lane.begin;
    lane.begin = 0;
    const int64_t got =
        lane.file->Read(lane.buffer.data() + lane.end, lane.buffer.size() - lane.end);
    if (got < 0) {
      lane.active = false;
      lane.file.reset();
      engine_.ResetLane(index);
      done(lane.tag, IoStatus::kFailed, {}, lane.size);
      return;
    }
    if (got == 0) lane.at_end = true;
    lane.end += static_cast<std::size_t>(got);
  }
  if (lane.at_end && lane.end - lane.begin < Sha3_512x8::kRate) {
    uint8_t digest[kSha3_512DigestSize];
    engine_.FinalLane(index, lane.buffer.data() + lane.begin, lane.end - lane.begin, digest);
    lane.active = false;
    lane.file.reset();
    done(lane.tag, IoStatus::kOk, HexText(digest, sizeof digest), lane.size);
  }
}

void LaneDigester::Run(const NextJob& next, const JobDone& done) {
  bool more = true;
  for (;;) {
    // Give every idle lane a file; wait for one only when all are idle.
    for (int i = 0; more && i < Sha3_512x8::kLanes; ++i) {
      Lane& lane = lanes_[static_cast<std::size_t>(i)];
      while (!lane.active) {
        const bool all_idle =
            std::none_of(lanes_.begin(), lanes_.end(), [](const Lane& l) { return l.active; });
        Job job;
        if (!next(all_idle, &job)) {
          if (all_idle) more = false;
          break;
        }
        if (Start(job, lane, done)) Refill(i, done);
      }
      if (!lane.active) break;  // no job ready now: go on with what is running
    }
    const uint8_t* data[Sha3_512x8::kLanes] = {};
    std::size_t blocks = SIZE_MAX;
    for (int i = 0; i < Sha3_512x8::kLanes; ++i) {
      Lane& lane = lanes_[static_cast<std::size_t>(i)];
      if (!lane.active) continue;
      data[i] = lane.buffer.data() + lane.begin;
      blocks = std::min(blocks, (lane.end - lane.begin) / Sha3_512x8::kRate);
    }
    if (blocks == SIZE_MAX) {
      if (!more) return;
      continue;
    }
    engine_.AbsorbBlocks(data, blocks);
    for (int i = 0; i < Sha3_512x8::kLanes; ++i) {
      Lane& lane = lanes_[static_cast<std::size_t>(i)];
      if (!lane.active) continue;
      lane.begin += blocks * Sha3_512x8::kRate;
      Refill(i, done);
    }
  }
}

}  // namespace orvane
