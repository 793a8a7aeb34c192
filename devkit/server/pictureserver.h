#pragma once
// A picture server for the announcement picture client's tests, on 127.0.0.1 in the test's process:
// pictures of each kind, error statuses, bodies at and over the size limit, slow replies, redirects of
// every kind the client must refuse, an authentication challenge and a decompression bomb. It counts
// the requests each path received and the most that ran at once.
#include <cstdint>
#include <memory>
#include <string>

namespace devkit {

class PictureServer {
 public:
  // Starts listening on a free port; forbiddenPort is where the loopback redirect points.
  explicit PictureServer(int forbiddenPort = 0);
  ~PictureServer();
  PictureServer(const PictureServer&) = delete;
  PictureServer& operator=(const PictureServer&) = delete;

  int Port() const;
  std::string URL(const std::string& path) const;  // "http://127.0.0.1:<port>" + path
  int Hits(const std::string& path) const;
  int TotalHits() const;
  int MostAtOnce() const;
  // Whether any request carried a Cookie or Authorization header.
  bool SawCredentials() const;

  // The bodies served.
  static std::string Png(uint32_t w, uint32_t h);
  static std::string BombPng();  // claims 30000 × 30000 in a few kilobytes
  // Claims 4096 × 4096 (within the decoder's limits) over 2 GiB of zeros in about 2 MB; served at
  // /zeros.png and made on its first request (a few seconds).
  static std::string ZerosPng();
  // The largest picture within those limits at 16 bits a channel (8 bytes a pixel), all zeros; /deep.png.
  static std::string DeepPng();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace devkit
