// The floor of a run over many files: what the platform layer alone costs to
// list a tree and to open, read to its end, judge (did it hold still?) and
// close each file, with no digest, no pipeline and no rows. Beside a whole
// run over the same tree (cached), it tells how much of that run is the
// system's own work for each file.
// Usage: read_floor TREE [THREADS]   (THREADS readers, default 2)
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "support/utf.h"

namespace orvane {
namespace {

void List(Platform& platform, const std::u16string& directory, std::vector<std::u16string>* files) {
  std::unique_ptr<DirSearch> listing;
  if (platform.ListDirectory(directory, &listing) != IoStatus::kOk) return;
  DirEntry entry;
  std::vector<std::u16string> folders;
  while (listing->Next(&entry)) {
    if (entry.name == u"." || entry.name == u"..") continue;
    std::u16string path = directory + kPathSeparator + entry.name;
    if (entry.kind == EntryKind::kFile) files->push_back(std::move(path));
    if (entry.kind == EntryKind::kDirectory) folders.push_back(std::move(path));
  }
  for (const std::u16string& folder : folders) List(platform, folder, files);
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

int Run(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: read_floor TREE [THREADS]\n");
    return 2;
  }
  const int threads = argc > 2 ? std::atoi(argv[2]) : 2;
  const std::unique_ptr<Platform> platform = MakeSystemPlatform();
  std::u16string tree;
  if (!platform->MakeAbsolute(DecodeUtf8(argv[1]), &tree)) return 1;
  auto start = std::chrono::steady_clock::now();
  std::vector<std::u16string> files;
  List(*platform, tree, &files);
  const double listed = Seconds(start);

  start = std::chrono::steady_clock::now();
  std::atomic<std::size_t> next{0};
  std::atomic<int64_t> bytes{0};
  std::atomic<int> unread{0};
  const auto read = [&] {
    std::vector<char> buffer(256 * 1024);
    for (std::size_t i = next++; i < files.size(); i = next++) {
      std::unique_ptr<InputFile> file;
      if (platform->OpenForRead(files[i], &file) != IoStatus::kOk) {
        ++unread;
        continue;
      }
      int64_t got = 0;
      while ((got = file->Read(buffer.data(), buffer.size())) > 0) bytes += got;
      if (got < 0 || !file->Unchanged()) ++unread;
    }
  };
  std::vector<std::thread> readers;
  for (int i = 0; i < threads; ++i) readers.emplace_back(read);
  for (std::thread& reader : readers) reader.join();
  std::printf("listed %zu files in %.3f s; read %lld bytes in %.3f s on %d threads (%d unread)\n",
              files.size(), listed, static_cast<long long>(bytes.load()), Seconds(start), threads,
              unread.load());
  return 0;
}

}  // namespace
}  // namespace orvane

int main(int argc, char** argv) { return orvane::Run(argc, argv); }
