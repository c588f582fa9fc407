/*
 * Runs TransferClient mostly against a live FTPS server whose faults the tests choose, then checks
 * the error text, the bytes left behind and the commands the server saw. A memory download fills
 * the string its DownloadRequest points to. A file download writes a ".part" file beside the
 * destination, which takes the final name only once its checksum is verified. The option setter
 * and the two libcurl callbacks are also called directly, for cases a real transfer would not
 * repeat reliably. Settings are shared by the process, so a test changes them before it builds the
 * client that should use them.
 */
#include "transfer/transfer_client.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "release/file_util.h"
#include "support/ftps_server.h"
#include "support/message_of.h"
#include "support/open_gate.h"
#include "support/temp_dir.h"
#include "transfer/transfer_test_util.h"

namespace KestovaLauncher {
namespace {

namespace fs = std::filesystem;

// The most libcurl hands to a write callback at once. It bounds how far below its budget a refused
// download can stop.
constexpr std::size_t MaxCurlChunk = CURL_MAX_WRITE_SIZE;
// Differs from the manifest paths the tests use, so an error text shows which of the two it was
// built from.
const std::string BundlePath = std::string(BundlePrefix) + std::string(64, 'a');

// Compares only the start of a command line, so "RETR" is found whatever path follows it.
bool SawCommand(const FtpsTestServer& server, std::string_view verb) {
  const std::vector<std::string> commands = server.ReceivedCommands();
  return std::any_of(commands.begin(), commands.end(),
                     [&](const std::string& line) { return line.starts_with(verb); });
}

// A launcher directory without overrides or an account file (so the public account, which
// the server accepts), and a live server in front of it.
class TransferClientTest : public TempDirTest {
 protected:
  // The destination's parent is created here because DownloadFile does not create it; a missing
  // one makes the staging file fail to open.
  TransferClientTest() : exeDir_(Dir() / "launcher"), dest_(Dir() / "install" / "file.bin") {
    fs::create_directories(exeDir_);
    fs::create_directories(dest_.parent_path());
  }

  // Appends to the whole name, giving "file.bin.part". The copy is needed because dest_ is const.
  fs::path Staging() const { return fs::path(dest_) += ".part"; }

  // The whole outcome of one DownloadFile as text: the failure, or "(no error)".
  std::string Fetch(std::string_view serverPath, const FileEntry& entry, std::stop_token stop = {},
                    const DownloadProgress& onProgress = {}) const {
    // The client is built inside the lambda, so a failure to choose an account would be reported
    // as text as well.
    return MessageOf([&] { TransferClient(exeDir_).DownloadFile(serverPath, entry, dest_, stop, onProgress); });
  }

  FtpsTestServer server_;
  const fs::path exeDir_;
  const fs::path dest_;
};

TEST_F(TransferClientTest, PathsThatBreakThePathRuleContactNothing) {
  const TransferClient client(exeDir_);
  const FileEntry entry = EntryFor("game/file.bin", "x");
  // The rejected shapes are an empty path, a slash at the start, at the end or doubled, a "..", a
  // part that starts with a dot, a space, a backslash and a Windows device name.
  for (const std::string path : {"", "/viriru/a.json", "viriru/", "viriru//a.json", "viriru/../a.json",
                                 ".hidden", "viriru/.a", "a b", "viriru\\a.json", "nul.txt"}) {
    std::string memory;
    // The fields are, in order, the remaining budget, the memory to fill, the file to fill, the
    // stop token, the progress callback and the received count. This one allows 100 bytes into
    // memory.
    DownloadRequest request{100, &memory, nullptr, {}, {}, 0};
    EXPECT_EQ(MessageOf([&] { client.Download(path, request); }), "Invalid transfer path.") << path;
    EXPECT_EQ(MessageOf([&] { client.DownloadFile(path, entry, dest_, {}, {}); }),
              "game/file.bin: Invalid transfer path.")
        << path;
    EXPECT_EQ(MessageOf([&] { client.OpenHandle(path); }), "Invalid transfer path.") << path;
  }
  // An empty list shows that the path was judged before the client connected, not after a login.
  EXPECT_EQ(server_.ReceivedCommands(), std::vector<std::string>());
}

TEST_F(TransferClientTest, DownloadsIntoMemoryUpToTheBudget) {
  const std::string content = PatternBytes(300000);
  server_.WriteServedFile("viriru/alpha/windows-x86_64.json", content);
  const TransferClient client(exeDir_);
  std::string memory;
  // The budget equals the content exactly, so the last byte must still be accepted. The download
  // updates the request in place, which is why its two counters can be checked afterwards.
  DownloadRequest request{content.size(), &memory, nullptr, {}, {}, 0};
  client.Download("viriru/alpha/windows-x86_64.json", request);
  EXPECT_EQ(memory, content);
  EXPECT_EQ(request.received, content.size());
  EXPECT_EQ(request.remaining, 0u);
}

// libcurl refuses an announced size above the budget before any data moves; when the size
// is withheld, or announced as 0, only the write callback stands between server and memory.
TEST_F(TransferClientTest, TheBudgetHoldsWhateverTheServerAnnounces) {
  const std::string content = PatternBytes(300000);
  server_.WriteServedFile("big.bin", content);
  const std::uint64_t budget = 200000;
  const struct {
    const char* name;
    FtpsFaults faults;
    CURLcode expected;
  } cases[] = {
      {"honest size", {}, CURLE_FILESIZE_EXCEEDED},
      {"withheld size", {.withholdSize = true}, CURLE_WRITE_ERROR},
      {"size announced as 0", {.announcedSize = 0}, CURLE_WRITE_ERROR},
  };
  for (const auto& row : cases) {
    server_.SetFaults(row.faults);
    std::string memory;
    // A fresh request for each row, because a download uses up the budget in the one it is given.
    DownloadRequest request{budget, &memory, nullptr, {}, {}, 0};
    EXPECT_EQ(MessageOf([&] { TransferClient(exeDir_).Download("big.bin", request); }),
              DownloadFailed(row.expected))
        << row.name;
    // How much arrives before the refusal depends on the chunk sizes, so the stored bytes are
    // compared with a prefix of their own length.
    EXPECT_EQ(memory, content.substr(0, memory.size())) << row.name;
    EXPECT_EQ(request.received, memory.size()) << row.name;
    EXPECT_EQ(request.remaining, budget - memory.size()) << row.name;
    if (row.expected == CURLE_FILESIZE_EXCEEDED) {
      EXPECT_EQ(memory, "") << row.name;
    } else {
      // The chunk that would pass the budget is refused whole, and only that chunk.
      EXPECT_LE(memory.size(), budget) << row.name;
      // With full chunks of 16384 bytes, twelve make 196608 and fit. The thirteenth would reach
      // 212992 and is refused, so less than one chunk of the 200000 stays unused.
      EXPECT_GT(memory.size() + MaxCurlChunk, budget) << row.name;
    }
  }

  // An overstated size alone fails a file that would fit.
  server_.WriteServedFile("small.bin", "fits");
  // The file has 4 bytes but is announced with 200001, and libcurl acts on the announcement.
  server_.SetFaults({.announcedSize = budget + 1});
  std::string memory;
  DownloadRequest request{budget, &memory, nullptr, {}, {}, 0};
  EXPECT_EQ(MessageOf([&] { TransferClient(exeDir_).Download("small.bin", request); }),
            DownloadFailed(CURLE_FILESIZE_EXCEEDED));
  EXPECT_EQ(memory, "");
}

TEST_F(TransferClientTest, ARefusedOptionFailsTheTransferBeforeAnyConnection) {
  // A budget beyond what a curl_off_t holds turns negative, which libcurl refuses.
  std::string memory;
  // UINT64_MAX has every bit set and so becomes -1 as a signed 64-bit curl_off_t.
  DownloadRequest request{UINT64_MAX, &memory, nullptr, {}, {}, 0};
  EXPECT_EQ(MessageOf([&] { TransferClient(exeDir_).Download("file.bin", request); }),
            "Could not configure the transfer.");
  // The options are set before the connection is made, so a refused one leaves no trace on the
  // server.
  EXPECT_EQ(server_.ReceivedCommands(), std::vector<std::string>());
}

TEST(SetOptionTest, BothFormsThrowOneSentenceForARefusedOption) {
  const CurlHandle handle(curl_easy_init());
  ASSERT_NE(handle, nullptr);
  const std::string refused = "Could not configure the transfer.";
  // For each option a value libcurl accepts comes first, which shows that the refusal after it is
  // due to the value. The number types matter: libcurl reads its option argument as a long, a
  // pointer or a curl_off_t, depending on the option.
  EXPECT_EQ(MessageOf([&] { SetOption(handle.get(), CURLOPT_LOW_SPEED_LIMIT, 1024L); }), "(no error)");
  EXPECT_EQ(MessageOf([&] { SetOption(handle.get(), CURLOPT_LOW_SPEED_LIMIT, -1L); }), refused);
  EXPECT_EQ(MessageOf([&] { SetOption(handle.get(), CURLOPT_PROTOCOLS_STR, "ftp"); }), "(no error)");
  EXPECT_EQ(MessageOf([&] { SetOption(handle.get(), CURLOPT_PROTOCOLS_STR, "no-such-protocol"); }), refused);
  EXPECT_EQ(MessageOf([&] { SetOption(handle.get(), CURLOPT_MAXFILESIZE_LARGE, curl_off_t{1}); }), "(no error)");
  EXPECT_EQ(MessageOf([&] { SetOption(handle.get(), CURLOPT_MAXFILESIZE_LARGE, curl_off_t{-1}); }), refused);
}

// Called directly: in a real transfer the transfer-info callback may see a stop first, and a
// server's chunking decides whether a refused chunk would have fitted in part.
TEST(WriteDownloadDataTest, RefusesWholeChunksOverTheBudgetOrAfterAStop) {
  // A chunk holds size times count bytes. Returning fewer than that makes libcurl fail the
  // transfer with CURLE_WRITE_ERROR, so 0 is the refusal. The row with 2 times 2 bytes is refused
  // although 4 would fit into 10: only items of one byte are accepted, which is what libcurl
  // sends.
  const struct {
    const char* name;
    std::size_t size, count;
    std::uint64_t remaining;
    bool stopped;
    std::size_t expected;
  } cases[] = {
      {"fits exactly", 1, 4, 4, false, 4},
      {"one byte over", 1, 4, 3, false, 0},
      {"zero budget", 1, 1, 0, false, 0},
      {"items larger than a byte", 2, 2, 10, false, 0},
      {"stop requested", 1, 4, 10, true, 0},
  };
  for (const auto& row : cases) {
    std::stop_source stop;
    if (row.stopped) stop.request_stop();
    std::string memory;
    std::ostringstream file;
    std::vector<std::uint64_t> progress;
    // Memory and file are both set, so one call shows that an accepted chunk reaches both and a
    // refused one neither.
    DownloadRequest request{row.remaining, &memory, &file, stop.get_token(),
                            [&](std::uint64_t received) { progress.push_back(received); }, 0};
    char data[] = "abcd";
    EXPECT_EQ(WriteDownloadData(data, row.size, row.count, &request), row.expected) << row.name;
    const std::string stored = row.expected ? "abcd" : "";
    EXPECT_EQ(memory, stored) << row.name;
    EXPECT_EQ(file.str(), stored) << row.name;
    // An accepted chunk takes 4 from the budget, so "fits exactly" ends at 0. A refused one leaves
    // it alone, so "one byte over" stays at 3.
    EXPECT_EQ(request.remaining, row.remaining - stored.size()) << row.name;
    EXPECT_EQ(request.received, stored.size()) << row.name;
    // The callback gets the running total after the chunk, and is not called for a refused one.
    EXPECT_EQ(progress, row.expected ? std::vector<std::uint64_t>{4} : std::vector<std::uint64_t>{}) << row.name;
  }
}

TEST(CheckDownloadStopTest, AbortsOnlyOnARequestedStop) {
  std::stop_source stop;
  // A default stop token has no stop state and never reports a stop, so a caller that cannot
  // cancel needs no special case.
  DownloadRequest withoutStopState{};
  DownloadRequest request{};
  request.stop = stop.get_token();
  EXPECT_EQ(CheckDownloadStop(&withoutStopState, 0, 0, 0, 0), 0);
  EXPECT_EQ(CheckDownloadStop(&request, 0, 0, 0, 0), 0);
  stop.request_stop();
  // A result other than 0 makes libcurl abort with CURLE_ABORTED_BY_CALLBACK. The request sees the
  // stop because its token shares the state of the source.
  EXPECT_EQ(CheckDownloadStop(&request, 0, 0, 0, 0), 1);
}

TEST_F(TransferClientTest, AFailedAccountChoiceLeavesNoClient) {
  fs::create_directory(exeDir_ / AccountFileName);
  // The braces matter: with parentheses the statement would declare a new variable named exeDir_
  // instead of building a client from the member.
  EXPECT_EQ(MessageOf([&] { TransferClient{exeDir_}; }), "The optional tester account must be a regular file.");
}

TEST_F(TransferClientTest, FileProtocolOnlyForAFileBaseUrl) {
  const std::string content = PatternBytes(5000);
  WriteFile("local/viriru/a.json", content);
  // The server path is joined directly to the base URL, so the base has to end in a slash.
  const std::string local = (Dir() / "local").string() + "/";
  {
    const ScopedBaseUrl base("file://" + local);
    std::string memory;
    DownloadRequest request{content.size(), &memory, nullptr, {}, {}, 0};
    TransferClient(exeDir_).Download("viriru/a.json", request);
    EXPECT_EQ(memory, content);
  }
  // URL schemes ignore case in libcurl, so these would read the same file if the file protocol
  // were allowed for them. The error shows that only the lower-case spelling enables it.
  for (const std::string& url : {"FILE://" + local, "File://" + local}) {
    const ScopedBaseUrl base(url);
    std::string memory;
    DownloadRequest request{content.size(), &memory, nullptr, {}, {}, 0};
    EXPECT_EQ(MessageOf([&] { TransferClient(exeDir_).Download("viriru/a.json", request); }),
              DownloadFailed(CURLE_UNSUPPORTED_PROTOCOL))
        << url;
    EXPECT_EQ(memory, "");
  }
}

TEST_F(TransferClientTest, DownloadsAVerifiedFileAndReportsTheRunningCount) {
  // One MiB spans many write callbacks, at least 64 with chunks of 16384 bytes, so the counts form
  // a real sequence.
  const std::string content = PatternBytes(1 << 20);
  server_.WriteServedFile(BundlePath, content);
  std::vector<std::uint64_t> counts;
  EXPECT_EQ(Fetch(BundlePath, EntryFor("game/data.pak", content), {},
                  [&](std::uint64_t received) { counts.push_back(received); }),
            "(no error)");
  EXPECT_EQ(Contents(dest_), content);
  EXPECT_FALSE(fs::exists(Staging()));
  // Stops the test here when nothing was reported, since back() on an empty vector is undefined.
  ASSERT_FALSE(counts.empty());
  EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end()));
  // Sorted and without equal neighbours means strictly rising: no chunk is reported twice.
  EXPECT_EQ(std::adjacent_find(counts.begin(), counts.end()), counts.end());
  EXPECT_EQ(counts.back(), content.size());

  // Without a callback the same download simply runs.
  EXPECT_EQ(Fetch(BundlePath, EntryFor("game/data.pak", content)), "(no error)");
  EXPECT_EQ(Contents(dest_), content);
}

TEST_F(TransferClientTest, ServersThatSendTheWrongAmount) {
  const std::string content = PatternBytes(100000);
  // The entry describes the right content throughout, while the served bytes and the announced
  // size vary from row to row.
  const FileEntry entry = EntryFor("game/file.bin", content);
  const std::string prefix = "game/file.bin: ";
  const std::string mismatch = prefix + "downloaded file did not match its signed checksum.";
  // Which check fires depends on what the server tells. Too many bytes are stopped by libcurl when
  // the size is announced, otherwise by the write callback. Too few with a matching or withheld
  // size look like a complete transfer, so only the checksum finds them.
  const struct {
    const char* name;
    std::string served;
    FtpsFaults faults;
    std::string expected;
  } cases[] = {
      {"one byte more, size told", content + "x", {}, prefix + DownloadFailed(CURLE_FILESIZE_EXCEEDED)},
      {"one byte more, size withheld", content + "x", {.withholdSize = true},
       prefix + DownloadFailed(CURLE_WRITE_ERROR)},
      {"one byte more, size announced as 0", content + "x", {.announcedSize = 0},
       prefix + DownloadFailed(CURLE_WRITE_ERROR)},
      {"one byte fewer, size told", content.substr(1), {}, mismatch},
      {"one byte fewer, size withheld", content.substr(1), {.withholdSize = true}, mismatch},
      // libcurl's own check, when the bytes fall short of the size announced.
      {"fewer than announced", content, {.missingBytes = 1}, prefix + DownloadFailed(CURLE_PARTIAL_FILE)},
  };
  for (const auto& row : cases) {
    server_.WriteServedFile("viriru/alpha/game/file.bin", row.served);
    server_.SetFaults(row.faults);
    EXPECT_EQ(Fetch("viriru/alpha/game/file.bin", entry), row.expected) << row.name;
    EXPECT_FALSE(fs::exists(dest_)) << row.name;
    // The staging file keeps what was accepted, never more than the entry's size.
    const std::string staged = Contents(Staging());
    // The length may be anything up to the refusal, so it is compared as a prefix. The staging
    // file of one row is still there when the next row starts and must not show up in its result.
    EXPECT_EQ(staged, row.served.substr(0, staged.size())) << row.name;
    EXPECT_LE(staged.size(), entry.bytes) << row.name;
  }
}

TEST_F(TransferClientTest, AZeroByteEntry) {
  const FileEntry entry = EntryFor("game/empty.bin", "");
  server_.WriteServedFile("empty.bin", "");
  EXPECT_EQ(Fetch("empty.bin", entry), "(no error)");
  // An empty file delivers no data, yet the destination must still come into being.
  EXPECT_TRUE(fs::is_regular_file(dest_));
  EXPECT_EQ(fs::file_size(dest_), 0u);
  EXPECT_FALSE(fs::exists(Staging()));

  // libcurl takes a maximum size of 0 for none at all; the callback's budget of 0 still holds.
  fs::remove(dest_);
  // The destination from the successful download was removed just before, so finding one in the
  // loop would mean that a failed download had put it there.
  server_.WriteServedFile("empty.bin", "x");
  for (const bool withholdSize : {false, true}) {
    server_.SetFaults({.withholdSize = withholdSize});
    // The single byte exceeds the budget of 0 in the write callback, whether or not the server
    // announced it.
    EXPECT_EQ(Fetch("empty.bin", entry), "game/empty.bin: " + DownloadFailed(CURLE_WRITE_ERROR)) << withholdSize;
    EXPECT_FALSE(fs::exists(dest_));
    EXPECT_EQ(Contents(Staging()), "");
  }
}

TEST_F(TransferClientTest, FailuresCarryTheManifestPathNotTheServerPath) {
  const std::string content = PatternBytes(1000);
  // A neighbour under the same prefix makes the directory exist on the server, so that only the
  // bundle itself is missing.
  server_.WriteServedFile(std::string(BundlePrefix) + "other", "another bundle");
  EXPECT_EQ(Fetch(BundlePath, EntryFor("game/data.pak", content)),
            "game/data.pak: " + DownloadFailed(CURLE_REMOTE_FILE_NOT_FOUND));
  EXPECT_FALSE(fs::exists(dest_));

  // The memory download carries no path at all.
  std::string memory;
  DownloadRequest request{MaxManifestBytes, &memory, nullptr, {}, {}, 0};
  EXPECT_EQ(MessageOf([&] { TransferClient(exeDir_).Download("viriru/alpha/windows-x86_64.json", request); }),
            DownloadFailed(CURLE_REMOTE_FILE_NOT_FOUND));
}

TEST_F(TransferClientTest, ADroppedConnection) {
  const std::string content = PatternBytes(400000);
  server_.WriteServedFile("file.bin", content);
  server_.SetFaults({.dropAfterBytes = 100000});
  const std::string message = Fetch("file.bin", EntryFor("game/file.bin", content));
  // Only the fixed sentence is compared, so the test does not depend on which libcurl error the
  // cut connection turns into.
  EXPECT_TRUE(message.starts_with("game/file.bin: Release download failed. ")) << message;
  EXPECT_FALSE(fs::exists(dest_));
  const std::string staged = Contents(Staging());
  // Up to 100000 bytes were sent, but some of them may be lost with the connection before they are
  // written.
  EXPECT_LE(staged.size(), 100000u);
  EXPECT_EQ(staged, content.substr(0, staged.size()));
}

TEST_F(TransferClientTest, ADestinationIsReplacedOnlyByAVerifiedFile) {
  const std::string content = PatternBytes(70000);
  server_.WriteServedFile("file.bin", content);
  const FileEntry entry = EntryFor("game/file.bin", content);
  WriteFile("install/file.bin", "the installed build's copy");

  // The same length with another pattern passes both size checks, so only the checksum can tell it
  // from the right file.
  server_.WriteServedFile("file.bin", PatternBytes(70000, 2));
  EXPECT_EQ(Fetch("file.bin", entry), "game/file.bin: downloaded file did not match its signed checksum.");
  EXPECT_EQ(Contents(dest_), "the installed build's copy");
  // The rejected bytes stay in the staging file, and the next download has to succeed in spite of
  // them.
  EXPECT_TRUE(fs::exists(Staging()));

  server_.WriteServedFile("file.bin", content);
  EXPECT_EQ(Fetch("file.bin", entry), "(no error)");
  EXPECT_EQ(Contents(dest_), content);
}

TEST_F(TransferClientTest, AStagingFileFromAnEarlierRunIsNeverResumed) {
  const std::string content = PatternBytes(70000);
  server_.WriteServedFile("file.bin", content);
  // The first half of the right bytes: a resume would be tempting, and wrong.
  WriteFile("install/file.bin.part", content.substr(0, 35000));
  EXPECT_EQ(Fetch("file.bin", EntryFor("game/file.bin", content)), "(no error)");
  EXPECT_EQ(Contents(dest_), content);
  EXPECT_FALSE(fs::exists(Staging()));
  // Continuing at byte 35000 would also yield the right contents, so the contents prove nothing
  // here. REST is the FTP command that sets such an offset.
  EXPECT_FALSE(SawCommand(server_, "REST"));

}

TEST_F(TransferClientTest, StagingProblemsStopTheDownloadBeforeAnyConnection) {
  const FileEntry entry = EntryFor("game/file.bin", "content");
  server_.WriteServedFile("file.bin", "content");

  // Writing a file inside turns the staging path into a directory with contents, which a plain
  // remove refuses to delete.
  WriteFile("install/file.bin.part/inside", "x");
  try {
    // Called directly and not through Fetch, because the exception's path is needed and not just
    // its text.
    TransferClient(exeDir_).DownloadFile("file.bin", entry, dest_, {}, {});
    ADD_FAILURE() << "a staging path that cannot be removed was used";
  } catch (const fs::filesystem_error& error) {
    EXPECT_EQ(error.path1(), Staging());
    EXPECT_NE(std::string(error.what()).find("remove"), std::string::npos) << error.what();
  }

  // The directory is missing, so nothing can be created in it. Unlike a failed transfer, this
  // error carries no manifest path in front.
  EXPECT_EQ(MessageOf([&] {
              TransferClient(exeDir_).DownloadFile("file.bin", entry, Dir() / "missing" / "file.bin", {}, {});
            }),
            "Could not open the download staging file.");
  // The file is there to be served, so the empty list shows that staging is prepared before the
  // client connects.
  EXPECT_EQ(server_.ReceivedCommands(), std::vector<std::string>());
}

// A verified file that cannot take its name is a file-system error of its own, not a failed
// download: no path prefix, and the staging file keeps the verified bytes.
TEST_F(TransferClientTest, AFailedRenameNamesBothPaths) {
  const std::string content = PatternBytes(5000);
  server_.WriteServedFile("file.bin", content);
  // A directory with contents under the destination's name lets the transfer and the checksum
  // succeed and makes only the final rename fail.
  WriteFile("install/file.bin/inside", "in the way");
  try {
    TransferClient(exeDir_).DownloadFile("file.bin", EntryFor("game/file.bin", content), dest_, {}, {});
    ADD_FAILURE() << "renamed onto a directory";
  } catch (const fs::filesystem_error& error) {
    EXPECT_EQ(error.path1(), Staging());
    EXPECT_EQ(error.path2(), dest_);
    EXPECT_NE(std::string(error.what()).find("rename"), std::string::npos) << error.what();
  }
  // The good bytes stay under the staging name, and the directory in the way is left as it was.
  EXPECT_EQ(Contents(Staging()), content);
  EXPECT_EQ(Contents(dest_ / "inside"), "in the way");
}

TEST_F(TransferClientTest, AnOnProgressThatThrowsAbortsTheTransfer) {
  const std::string content = PatternBytes(200000);
  server_.WriteServedFile("file.bin", content);
  int calls = 0;
  EXPECT_EQ(Fetch("file.bin", EntryFor("game/file.bin", content), {},
                  [&](std::uint64_t) {
                    ++calls;
                    // An exception must not pass through libcurl's C code. It ends the transfer as
                    // a refused write instead, so the error names CURLE_WRITE_ERROR and this text
                    // is lost.
                    throw std::runtime_error("progress display broke");
                  }),
            "game/file.bin: " + DownloadFailed(CURLE_WRITE_ERROR));
  // The first failure ends the transfer, so no later chunk reaches the callback.
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(fs::exists(dest_));
}

TEST_F(TransferClientTest, AStopBeforeTheTransferMovesNoByte) {
  const std::string content = PatternBytes(10000);
  server_.WriteServedFile("file.bin", content);
  std::stop_source stop;
  stop.request_stop();
  // The error is that of the transfer-info callback and not of a refused write, so the stop was
  // noticed before any data came in.
  EXPECT_EQ(Fetch("file.bin", EntryFor("game/file.bin", content), stop.get_token()),
            "game/file.bin: " + DownloadFailed(CURLE_ABORTED_BY_CALLBACK));
  EXPECT_EQ(Contents(Staging()), "");
  EXPECT_FALSE(fs::exists(dest_));
  // RETR is the command that asks for the file's bytes. Without it the server had nothing to send.
  EXPECT_FALSE(SawCommand(server_, "RETR"));
}

// The server goes silent after the first bytes, so only the transfer-info callback, which
// libcurl calls while no data arrives, can see the stop.
TEST_F(TransferClientTest, AStopDuringAStalledTransfer) {
  const std::string content = PatternBytes(100000);
  server_.WriteServedFile("file.bin", content);
  server_.SetFaults({.stallAfterBytes = 1000});
  std::stop_source stop;
  std::promise<void> firstBytes;
  // A promise can be fulfilled only once and throws on a second attempt, so the exchange lets just
  // one call through.
  std::atomic<bool> announced = false;
  // Declared after the stop source, the promise and the flag, so it is destroyed and joined before
  // them and never uses one that is gone.
  std::jthread stopper([&, arrived = firstBytes.get_future()]() mutable {
    arrived.wait();
    stop.request_stop();
  });
  EXPECT_EQ(Fetch("file.bin", EntryFor("game/file.bin", content), stop.get_token(),
                  [&](std::uint64_t received) {
                    // Waiting for the full 1000 bytes means everything the server sends has been
                    // stored before the stop, which is why the staging file can be compared
                    // exactly below.
                    if (received == 1000 && !announced.exchange(true)) firstBytes.set_value();
                  }),
            "game/file.bin: " + DownloadFailed(CURLE_ABORTED_BY_CALLBACK));
  EXPECT_EQ(Contents(Staging()), content.substr(0, 1000));
  EXPECT_FALSE(fs::exists(dest_));
}

// A stop requested once the transfer is over is seen by the verification, which names no
// file. The stop is requested while the verification's open of the staging file is held,
// after the transfer wrote and closed it (its first open).
TEST_F(TransferClientTest, AStopAfterTheTransferIsSeenByTheVerification) {
  const std::string content = PatternBytes(300000);
  server_.WriteServedFile("file.bin", content);
  std::stop_source stop;
  const OpenGate gate(dest_.parent_path(), [&](const std::string& name, int opens) {
    // The transfer's open of the staging file is the first and the verification's is the second. A
    // stop at the first would abort the transfer and give its error instead.
    if (name == "file.bin.part" && opens == 2) stop.request_stop();
  });
  if (!gate.Available()) GTEST_SKIP() << "fanotify is not available: " << std::strerror(gate.Error());
  EXPECT_EQ(Fetch("file.bin", EntryFor("game/file.bin", content), stop.get_token()), "Update cancelled.");
  // The staging file is complete, so the cancellation came after the last byte and only kept the
  // file from taking its final name.
  EXPECT_EQ(Contents(Staging()), content);
  EXPECT_FALSE(fs::exists(dest_));
}

TEST_F(TransferClientTest, AWrongPasswordIsDenied) {
  server_.WriteServedFile("file.bin", "content");
  // The user is the public one and only the password is wrong. The file must exist before the
  // client is built, because the constructor chooses the account.
  WriteFile("launcher/launcher-account.txt", "kestova-alpha\nnot-the-password\n");
  std::string memory;
  DownloadRequest request{100, &memory, nullptr, {}, {}, 0};
  EXPECT_EQ(MessageOf([&] { TransferClient(exeDir_).Download("file.bin", request); }),
            DownloadFailed(CURLE_LOGIN_DENIED));
  EXPECT_EQ(memory, "");
}

TEST_F(TransferClientTest, APeerWithoutTheTrustedAuthorityIsRefusedBeforeLogin) {
  server_.WriteServedFile("file.bin", "content");
  // A named string, since the string_view in the loop below only refers to its characters.
  const std::string untrusted = server_.UntrustedCaFile().string();
  // Another authority, and the default store, which knows nothing of the test authority.
  for (const std::string_view caFile : {std::string_view(untrusted), std::string_view()}) {
    TestSettings().caFile = caFile;
    std::string memory;
    DownloadRequest request{100, &memory, nullptr, {}, {}, 0};
    EXPECT_EQ(MessageOf([&] { TransferClient(exeDir_).Download("file.bin", request); }),
              DownloadFailed(CURLE_PEER_FAILED_VERIFICATION))
        << caFile;
  }
  // The certificate is checked during the TLS handshake, which comes before the login, so neither
  // name nor password goes out.
  EXPECT_FALSE(SawCommand(server_, "USER"));
  EXPECT_FALSE(SawCommand(server_, "PASS"));
}

// The one test of the low-speed rule: it needs the rule's whole 30 seconds of stall.
TEST_F(TransferClientTest, LowSpeedRuleCutsAStalledDownload) {
  const std::string content = PatternBytes(100000);
  server_.WriteServedFile("file.bin", content);
  server_.SetFaults({.stallAfterBytes = 5000});
  // No stop token and no progress callback are passed, so nothing on the caller's side can end the
  // stall.
  EXPECT_EQ(Fetch("file.bin", EntryFor("game/file.bin", content)),
            "game/file.bin: " + DownloadFailed(CURLE_OPERATION_TIMEDOUT));
  // The bytes received before the stall are kept in the staging file.
  EXPECT_EQ(Contents(Staging()), content.substr(0, 5000));
}

// A fixture without a server of its own: the one in TransferClientTest offers TLS, while the test
// here starts one that does not.
class TransferClientPlainServerTest : public TempDirTest {};

TEST_F(TransferClientPlainServerTest, AServerWithoutTlsNeverSeesTheLogin) {
  FtpsTestServer server({.offerTls = false});
  server.WriteServedFile("file.bin", "content");
  std::string memory;
  DownloadRequest request{100, &memory, nullptr, {}, {}, 0};
  // The directory holds no account file, so the public account is chosen without error and the
  // failure can only come from the connection.
  EXPECT_EQ(MessageOf([&] { TransferClient(Dir()).Download("file.bin", request); }),
            DownloadFailed(CURLE_USE_SSL_FAILED));
  // The upload hides the cause behind one general sentence, so the command checks below have to
  // show that it, too, stopped before the login.
  EXPECT_EQ(MessageOf([&] { TransferClient(Dir()).UploadReport("report.log", "text", 5000); }),
            "Launcher report upload deferred.");
  EXPECT_FALSE(SawCommand(server, "USER"));
  EXPECT_FALSE(SawCommand(server, "PASS"));
  EXPECT_FALSE(SawCommand(server, "STOR"));
  // AUTH is the request to switch to TLS. Seeing it proves that the server was reached, so the
  // missing USER and PASS are not merely the result of no connection.
  EXPECT_TRUE(SawCommand(server, "AUTH"));
}

}  // namespace
}  // namespace KestovaLauncher
