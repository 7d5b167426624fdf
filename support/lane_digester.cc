#include "support/lane_digester.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <future>
#include <system_error>

#include "support/digester.h"

namespace orvane {

LaneDigester::LaneDigester(FileOpener& opener) : opener_(opener) {}

void LaneDigester::DigestAlone(std::unique_ptr<InputFile> file, const Job& job,
                               const JobDone& done) {
  for (std::vector<uint8_t>& buffer : big_buffers_) {
    if (buffer.empty()) buffer.resize(kBigBuffer);
  }
  RereadJudge judge;
  for (;;) {
    Sha3_512 sponge(FastestSha3_512Blocks());
    // One stream cannot be digested in parallel, but its reading can overlap
    // its digesting: the next block is read on another thread meanwhile.
    // Only one thread reads the file at a time.
    InputFile& input = *file;
    const auto read_into = [&input](std::vector<uint8_t>& buffer) {
      return input.Read(buffer.data(), buffer.size());
    };
    int current = 0;
    int64_t total = 0;
    int64_t got = read_into(big_buffers_[0]);
    // A file that grows past its size at open is judged changed: no need to
    // chase its end, which may move faster than it can be read.
    const int64_t size = input.Size();
    while (got > 0) {
      total += got;
      if (size >= 0 && total > size) break;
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
      done(job.tag, IoStatus::kFailed, {}, -1);
      return;
    }
    const RereadJudge::Verdict verdict = judge.Judge(input, total);
    if (verdict == RereadJudge::Verdict::kRecord) {
      uint8_t digest[kSha3_512DigestSize];
      sponge.Final(digest);
      done(job.tag, IoStatus::kOk, HexText(digest, sizeof digest), total);
      return;
    }
    file.reset();
    if (verdict == RereadJudge::Verdict::kGiveUp) {
      done(job.tag, IoStatus::kChanged, {}, -1);
      return;
    }
    opener_.PauseBeforeReread(judge.attempt());
    const IoStatus status = opener_.OpenForRead(job.path, &file);
    if (status != IoStatus::kOk) {
      done(job.tag, status, {}, -1);
      return;
    }
  }
}

bool LaneDigester::Start(const Job& job, Lane& lane, const JobDone& done) {
  std::unique_ptr<InputFile> file;
  const IoStatus status = opener_.OpenForRead(job.path, &file);
  if (status != IoStatus::kOk) {
    done(job.tag, status, {}, -1);
    return false;
  }
  // Only a hint of the work ahead: the file is read to its end whatever its
  // size says.
  const int64_t size = job.size >= 0 ? job.size : file->Size();
  if (size >= kBigFile) {
    DigestAlone(std::move(file), job, done);
    return false;
  }
  if (lane.buffer.empty()) lane.buffer.resize(kLaneBuffer);
  lane.active = true;
  lane.tag = job.tag;
  lane.path = job.path;
  lane.judge = RereadJudge();
  lane.read = 0;
  lane.file = std::move(file);
  lane.begin = 0;
  lane.end = 0;
  lane.at_end = false;
  return true;
}

void LaneDigester::Refill(int index, const JobDone& done) {
  Lane& lane = lanes_[static_cast<std::size_t>(index)];
  const auto finish = [&](IoStatus status, std::u16string hex, int64_t length) {
    lane.active = false;
    lane.file.reset();
    done(lane.tag, status, std::move(hex), length);
  };
  for (;;) {
    while (lane.end - lane.begin < Sha3_512x8::kRate && !lane.at_end) {
      // Keep the unabsorbed tail, then read as much as the buffer holds.
      std::memmove(lane.buffer.data(), lane.buffer.data() + lane.begin, lane.end - lane.begin);
      lane.end -= lane.begin;
      lane.begin = 0;
      const int64_t got =
          lane.file->Read(lane.buffer.data() + lane.end, lane.buffer.size() - lane.end);
      if (got < 0) {
        engine_.ResetLane(index);
        finish(IoStatus::kFailed, {}, -1);
        return;
      }
      lane.end += static_cast<std::size_t>(got);
      lane.read += got;
      // Past its size at open, it grew: judged changed without chasing its
      // end, which may move faster than it can be read.
      const int64_t size = lane.file->Size();
      if (got == 0 || (size >= 0 && lane.read > size)) lane.at_end = true;
    }
    if (!lane.at_end || lane.end - lane.begin >= Sha3_512x8::kRate) return;
    const RereadJudge::Verdict verdict = lane.judge.Judge(*lane.file, lane.read);
    if (verdict == RereadJudge::Verdict::kRecord) {
      uint8_t digest[kSha3_512DigestSize];
      engine_.FinalLane(index, lane.buffer.data() + lane.begin, lane.end - lane.begin, digest);
      finish(IoStatus::kOk, HexText(digest, sizeof digest), lane.read);
      return;
    }
    // Written to while it was read: what the lane holds may be part old,
    // part new. Start the file over.
    engine_.ResetLane(index);
    lane.file.reset();
    if (verdict == RereadJudge::Verdict::kGiveUp) {
      finish(IoStatus::kChanged, {}, -1);
      return;
    }
    opener_.PauseBeforeReread(lane.judge.attempt());
    const IoStatus status = opener_.OpenForRead(lane.path, &lane.file);
    if (status != IoStatus::kOk) {
      finish(status, {}, -1);
      return;
    }
    lane.read = 0;
    lane.begin = 0;
    lane.end = 0;
    lane.at_end = false;
  }
}

void LaneDigester::Run(const NextJob& next, const JobDone& done) {
  // Files that a Run cut short by an exception left in the lanes are no
  // longer this digester's: its caller has settled them.
  for (int i = 0; i < Sha3_512x8::kLanes; ++i) {
    Lane& lane = lanes_[static_cast<std::size_t>(i)];
    if (!lane.active) continue;
    engine_.ResetLane(i);
    lane.active = false;
    lane.file.reset();
  }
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
