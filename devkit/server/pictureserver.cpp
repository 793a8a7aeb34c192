/*
 * Builds small PNG files in memory and serves them from a loopback HTTP server whose routes each
 * act out one situation a picture client must handle. The PNG helpers assemble a file from chunks,
 * either from a complete pixel buffer or from a stream of zeros. The constructor registers the
 * routes, binds a port and starts a listening thread. Every request first passes a hook that
 * updates the counters under one mutex, and the query methods read them under the same mutex. The
 * destructor stops the listener and joins its thread before the shared state goes away.
 */
#include "devkit/server/pictureserver.h"

#include <httplib.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace devkit {

namespace {

// Appends the most significant byte first, the order PNG uses for its integers: 300 becomes 00 00
// 01 2C.
void be32(std::string& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out += char((v >> s) & 0xFF);
}

// Appends one PNG chunk: length, four-letter type, data, checksum. The length counts the data
// alone, while the CRC covers type and data, which is why those two are joined first. type must
// have at least four characters.
void chunk(std::string& out, const char* type, const std::string& data) {
  be32(out, uint32_t(data.size()));
  std::string body = std::string(type, 4) + data;
  out += body;
  be32(out, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
}

// raw holds the scanlines, each led by its filter byte. Nothing checks it against w and h, so a
// caller can announce more pixels than it supplies.
std::string pngOf(uint32_t w, uint32_t h, const std::string& raw) {
  // compressBound gives the worst-case size, so the buffer is large enough for compress2, which
  // then sets size to the bytes really written.
  uLongf size = compressBound(uLong(raw.size()));
  std::vector<Bytef> packed(size);
  compress2(packed.data(), &size, reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()), 9);
  std::string ihdr;
  be32(ihdr, w);
  be32(ihdr, h);
  // Bit depth 8, colour type 6 (RGBA), then three zero bytes. The explicit length is needed
  // because the literal contains zeros, at which a plain conversion would stop.
  ihdr += std::string("\x08\x06\x00\x00\x00", 5);
  std::string out = "\x89PNG\r\n\x1a\n";
  chunk(out, "IHDR", ihdr);
  chunk(out, "IDAT", std::string(reinterpret_cast<const char*>(packed.data()), size));
  chunk(out, "IEND", "");
  return out;
}

// A side × side RGBA picture of the given bit depth over total bytes of zeros, streamed through
// deflate a megabyte at a time, so the zeros are never held.
std::string zerosPng(uint32_t side, int depth, size_t total) {
  z_stream z{};
  deflateInit(&z, 9);
  // The input block stays all zeros and is fed again on each round; only the compressed output
  // grows.
  std::vector<Bytef> in(size_t{1} << 20, 0), out(size_t{1} << 16);
  std::string packed;
  for (size_t done = 0; done < total; done += in.size()) {
    size_t step = std::min(in.size(), total - done);
    z.next_in = in.data();
    z.avail_in = uInt(step);
    // The last block must carry Z_FINISH so that deflate writes the end of the stream. For
    // 134,221,824 bytes that is the 129th block, which holds only 4096.
    int flush = done + step >= total ? Z_FINISH : Z_NO_FLUSH;
    // A completely filled output buffer may mean deflate has more to give, so it is called again
    // until it leaves room.
    do {
      z.next_out = out.data();
      z.avail_out = uInt(out.size());
      deflate(&z, flush);
      packed.append(reinterpret_cast<const char*>(out.data()), out.size() - z.avail_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  std::string ihdr;
  be32(ihdr, side);
  be32(ihdr, side);
  ihdr += char(depth);
  ihdr += std::string("\x06\x00\x00\x00", 4);
  std::string png = "\x89PNG\r\n\x1a\n";
  chunk(png, "IHDR", ihdr);
  chunk(png, "IDAT", packed);
  chunk(png, "IEND", "");
  return png;
}

}  // namespace

// One filter byte of 0 (no filter) and w opaque pixels of a single colour per row: 300 × 200 takes
// (1 + 4 × 300) × 200 = 240,200 raw bytes.
std::string PictureServer::Png(uint32_t w, uint32_t h) {
  std::string raw;
  for (uint32_t y = 0; y < h; ++y) {
    raw += '\0';
    for (uint32_t x = 0; x < w; ++x) raw += std::string("\x33\x66\xCC\xFF", 4);
  }
  return pngOf(w, h, raw);
}

// Eight full rows of zeros, 960,008 bytes before compression, under a header that announces 30000
// rows.
std::string PictureServer::BombPng() {
  // Only the first rows are in the file; the header asks for 3.6 GB of pixels.
  std::string raw(size_t(1 + 4 * 30000) * 8, '\0');
  return pngOf(30000, 30000, raw);
}

// A 4096 × 4096 picture at 8 bits needs 4096 × (1 + 4 × 4096) = 67,112,960 bytes, so the stream
// inflates to about 32 times what its header calls for.
std::string PictureServer::ZerosPng() { return zerosPng(4096, 8, size_t{2} << 30); }

// The stream length matches the header exactly: 4096 rows of one filter byte and 4096 pixels of 8
// bytes.
std::string PictureServer::DeepPng() { return zerosPng(4096, 16, size_t{4096} * (1 + 8 * 4096)); }

// mu guards hits, running, most and credentials, which the library's worker threads update while
// the test thread reads them. The two ports are set before the listening thread starts and only
// read afterwards.
struct PictureServer::Impl {
  httplib::Server http;
  std::thread thread;
  int port = 0;
  int forbiddenPort = 0;
  mutable std::mutex mu;
  std::map<std::string, int> hits;
  int running = 0, most = 0;
  bool credentials = false;
};

PictureServer::PictureServer(int forbiddenPort) : impl_(std::make_unique<Impl>()) {
  Impl* im = impl_.get();
  im->forbiddenPort = forbiddenPort;
  auto& s = im->http;
  // Runs before a route is looked up, so paths without a route are counted too. Hits are kept by
  // path without the query: "/p.png?plain" counts as "/p.png". Unhandled lets the normal routing
  // go on.
  s.set_pre_routing_handler([im](const httplib::Request& req, httplib::Response&) {
    std::lock_guard lock(im->mu);
    im->hits[req.path]++;
    im->running++;
    im->most = std::max(im->most, im->running);
    if (req.has_header("Cookie") || req.has_header("Authorization")) im->credentials = true;
    return httplib::Server::HandlerResponse::Unhandled;
  });
  s.set_post_routing_handler([im](const httplib::Request&, httplib::Response&) {
    std::lock_guard lock(im->mu);
    im->running--;
  });
  // Static, so the handlers can use them without capturing and every server in the process shares
  // one copy.
  static const std::string png = Png(300, 200);
  static const std::string bomb = BombPng();
  // The other kinds by their first bytes; the client hands bytes over unread.
  static const std::string jpeg = std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11) + std::string(64, '\x01');
  static const std::string webp = std::string("RIFF\x24\x00\x00\x00WEBPVP8 ", 16) + std::string(64, '\x02');
  constexpr size_t limit = size_t{8} << 20;
  s.Get("/p.png", [](const httplib::Request&, httplib::Response& res) { res.set_content(png, "image/png"); });
  s.Get("/p.jpg", [](const httplib::Request&, httplib::Response& res) { res.set_content(jpeg, "image/jpeg"); });
  s.Get("/p.webp", [](const httplib::Request&, httplib::Response& res) { res.set_content(webp, "image/webp"); });
  s.Get("/bomb.png", [](const httplib::Request&, httplib::Response& res) { res.set_content(bomb, "image/png"); });
  s.Get("/wide.png", [](const httplib::Request&, httplib::Response& res) {
    // Made on the first request; requests arriving meanwhile wait for the same static to be ready.
    // The zeros and deep pictures below work the same way.
    static const std::string wide = Png(1000, 600);
    res.set_content(wide, "image/png");
  });
  s.Get("/zeros.png", [](const httplib::Request&, httplib::Response& res) {
    static const std::string zeros = ZerosPng();
    res.set_content(zeros, "image/png");
  });
  s.Get("/deep.png", [](const httplib::Request&, httplib::Response& res) {
    static const std::string deep = DeepPng();
    res.set_content(deep, "image/png");
  });
  s.Get("/missing.png", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("not found", "text/plain");
  });
  s.Get("/exact.bin", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(limit, 'x'), "application/octet-stream");
  });
  // Over the limit without a length: only counting while it streams can stop it.
  s.Get("/over.bin", [](const httplib::Request&, httplib::Response& res) {
    // offset is the number of bytes already sent. The body goes out as 128 parts of 64 KiB and a
    // last part of one byte, which makes it one byte longer than the limit.
    res.set_chunked_content_provider("application/octet-stream", [](size_t offset, httplib::DataSink& sink) {
      constexpr size_t step = 1 << 16, total = limit + 1;
      if (offset >= total) {
        sink.done();
        return true;
      }
      std::string part(std::min(step, total - offset), 'y');
      return sink.write(part.data(), part.size());
    });
  });
  // A length far over the limit announced, the body trickling: the client must stop at the header.
  s.Get("/huge.bin", [](const httplib::Request&, httplib::Response& res) {
    // Announces 1 GiB but sends 1 KiB every 50 ms, about 20 KiB a second, so a client that reads
    // to the end would need more than 14 hours.
    res.set_content_provider(size_t{1} << 30, "application/octet-stream", [](size_t, size_t, httplib::DataSink& sink) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      std::string part(1024, 'z');
      return sink.write(part.data(), part.size());
    });
  });
  s.Get("/slow.png", [](const httplib::Request&, httplib::Response& res) {
    // The wait happens inside the handler, so the request still counts as running and overlapping
    // ones show up in MostAtOnce().
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    res.set_content(png, "image/png");
  });
  s.Get("/auth.png", [](const httplib::Request&, httplib::Response& res) {
    res.status = 401;
    res.set_header("WWW-Authenticate", "Basic realm=\"pictures\"");
  });
  s.Get("/cookie.png", [](const httplib::Request&, httplib::Response& res) {
    // Sets a cookie and redirects within the same server, so a client that keeps cookies sends it
    // along to /p.png and SawCredentials() turns true.
    res.set_header("Set-Cookie", "session=secret; Path=/");
    res.set_redirect("/p.png?after-cookie");
  });
  s.Get("/to-file", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("file:///etc/passwd"); });
  s.Get("/to-loopback", [im](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("http://127.0.0.1:" + std::to_string(im->forbiddenPort) + "/secret");
  });
  s.Get("/to-localhost", [im](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("http://localhost:" + std::to_string(im->forbiddenPort) + "/secret");
  });
  s.Get("/to-private", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("http://10.0.0.1/secret"); });
  s.Get("/to-metadata", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("http://169.254.169.254/latest/meta-data/");
  });
  s.Get("/to-ula", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("http://[fd00::1]/secret"); });
  s.Get("/to-http", [im](const httplib::Request&, httplib::Response& res) {
    // Reads the port when the request comes in, since it is not known yet while the routes are
    // being registered.
    res.set_redirect("http://127.0.0.1:" + std::to_string(im->port) + "/p.png?plain");
  });
  // /hop/N redirects to /hop/N-1, /hop/0 is the picture.
  s.Get(R"(/hop/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    // /hop/3 leads through /hop/2 and /hop/1 to /hop/0: three redirects, four requests, each
    // counted under its own path.
    int n = std::stoi(req.matches[1]);
    if (n == 0) {
      res.set_content(png, "image/png");
      return;
    }
    res.set_redirect("/hop/" + std::to_string(n - 1));
  });
  // Binding comes before the thread starts, so Port() and URL() are right as soon as the
  // constructor returns; the wait below makes sure the server is running by then.
  im->port = s.bind_to_any_port("127.0.0.1");
  im->thread = std::thread([im] { im->http.listen_after_bind(); });
  while (!im->http.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// stop() makes the listening call return. The join must follow before impl_ is destroyed, because
// the thread and the handlers use it through a raw pointer.
PictureServer::~PictureServer() {
  impl_->http.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

int PictureServer::Port() const { return impl_->port; }

std::string PictureServer::URL(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(impl_->port) + path;
}

int PictureServer::Hits(const std::string& path) const {
  std::lock_guard lock(impl_->mu);
  auto it = impl_->hits.find(path);
  return it == impl_->hits.end() ? 0 : it->second;
}

// Each redirect hop that comes back to this server is a request of its own and adds to the sum.
int PictureServer::TotalHits() const {
  std::lock_guard lock(impl_->mu);
  int n = 0;
  for (const auto& [path, count] : impl_->hits) n += count;
  return n;
}

int PictureServer::MostAtOnce() const {
  std::lock_guard lock(impl_->mu);
  return impl_->most;
}

bool PictureServer::SawCredentials() const {
  std::lock_guard lock(impl_->mu);
  return impl_->credentials;
}

}  // namespace devkit
