// Routes of the web view (see api.h). Every answer to a bad request is a 4xx with a JSON
// message; a library refusal also carries the code, its name and the hint qeldoc prints.
// The JSON records are qeldoc's own (listings.h), so a script sees what `qeldoc --json` shows.
#include "api.h"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <map>
#include <optional>

#include "assets.h"
#include "codes.h"
#include "formats.h"
#include "library.h"
#include "listings.h"
#include "render.h"

namespace qeldoc::serve {
namespace {

using nlohmann::json;

// The HTTP status that stands for a library code: what the client asked for is missing,
// forbidden or in conflict with the archive's state, or the archive itself failed.
int StatusFor(int32_t code) {
  switch (code) {
    case DF_FOLDER_NOT_FOUND: case DF_DOCUMENT_NOT_FOUND: case DF_INVALID_BLOCK_NUMBER:
    case DF_SOURCE_FOLDER_NOT_FOUND: case DF_DEST_FOLDER_NOT_FOUND:
      return 404;
    case DF_ACCESS_REJECTED: case DF_SOURCE_ACCESS_REJECTED: case DF_DEST_ACCESS_REJECTED:
      return 403;
    case DF_FOLDER_NOT_EMPTY: case DF_DOCUMENT_MAX_REACHED: case DF_ATTACH_ERROR:
      return 409;
    case DF_INVALID_HANDLE: case DF_INVALID_DOC_TYPE:
      return 400;
    default:
      return 500;
  }
}

void SendJson(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_content(body.dump(2) + "\n", "application/json");
}

void SendError(httplib::Response& res, int status, const std::string& message) {
  SendJson(res, status, {{"error", message}});
}

// An upload larger than the server takes, found while it is read (a body sent in chunks has
// no length to refuse it by beforehand).
struct TooLarge : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Runs a route's work, turning what it throws into an answer.
template <typename F>
void Answer(httplib::Response& res, F&& work) {
  try {
    work();
  } catch (const LibraryError& e) {
    json body = {{"error", fmt::format("{} failed: {}", e.what(), CodeLabel(e.code))}, {"code", e.code}};
    if (const char* name = qelDfCodeName(e.code)) body["name"] = name;
    if (const CodeInfo* info = FindCode(e.code)) body["hint"] = info->hint;
    SendJson(res, StatusFor(e.code), body);
  } catch (const ToolError& e) {
    SendError(res, 400, e.what());
  } catch (const NotAPicture& e) {
    SendError(res, 415, e.what());
  } catch (const TooLarge& e) {
    res.set_header("Connection", "close");
    SendError(res, 413, e.what());
  } catch (const json::exception& e) {
    SendError(res, 400, std::string("the request body is not the JSON expected: ") + e.what());
  } catch (const std::exception& e) {
    SendError(res, 500, e.what());
  }
}

template <typename F>
httplib::Server::Handler Route(F f) {
  return [f](const httplib::Request& req, httplib::Response& res) { Answer(res, [&] { f(req, res); }); };
}

// A route that reads the request body itself, as it comes in.
template <typename F>
httplib::Server::HandlerWithContentReader ReadingRoute(F f) {
  return [f](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& body) {
    Answer(res, [&] { f(req, res, body); });
  };
}

int32_t FolderArg(const httplib::Request& req) { return ParseFolderId(req.matches[1]); }
int32_t NoteArg(const httplib::Request& req) { return ParseNoteId(req.matches[2]); }
int32_t BlockArg(const httplib::Request& req) {
  const std::string text = req.matches[3];
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
    Usage("not a block number: '" + text + "'");
  return std::stoi(text);
}

json BodyObject(const httplib::Request& req) {
  json body = req.body.empty() ? json::object() : json::parse(req.body);
  if (!body.is_object()) Usage("the request body must be a JSON object");
  return body;
}

// A text field of a JSON body: nothing when absent, a usage error when not a string.
std::optional<std::string> TextField(const json& body, const char* name, size_t maxBytes) {
  if (!body.contains(name)) return std::nullopt;
  if (!body[name].is_string()) Usage(fmt::format("\"{}\" must be a string", name));
  std::string text = body[name];
  if (text.size() > maxBytes) Usage(fmt::format("\"{}\" has at most {} bytes", name, maxBytes));
  return text;
}

std::string Param(const httplib::Request& req, const char* name) {
  return req.has_param(name) ? req.get_param_value(name) : "";
}

bool ContainsFolded(const std::string& text, const std::string& part) {
  auto fold = [](std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
  };
  return part.empty() || fold(text).find(fold(part)) != std::string::npos;
}

// The document listing with the filters (owner, comment: parts of the text, any case;
// from, to: dates "YYYY-MM-DD", both days included) and the order (sort: noteId, owner,
// created, comment, size; order: asc or desc) of the query.
json DocumentList(Archive& archive, const httplib::Request& req, int32_t folder) {
  const std::string owner = Param(req, "owner"), comment = Param(req, "comment");
  const std::string from = Param(req, "from"), to = Param(req, "to");
  const std::string sort = req.has_param("sort") ? Param(req, "sort") : "noteId";
  const std::string order = req.has_param("order") ? Param(req, "order") : "asc";
  static const std::string kSorts[] = {"noteId", "owner", "created", "comment", "size"};
  if (std::find(std::begin(kSorts), std::end(kSorts), sort) == std::end(kSorts))
    Usage("sort is one of noteId, owner, created, comment, size; not '" + sort + "'");
  if (order != "asc" && order != "desc") Usage("order is asc or desc, not '" + order + "'");
  for (const std::string* date : {&from, &to}) {
    const bool ok = date->empty() || (date->size() == 10 && (*date)[4] == '-' && (*date)[7] == '-' &&
                                      std::all_of(date->begin(), date->end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)) || c == '-'; }));
    if (!ok) Usage("dates are written YYYY-MM-DD, not '" + *date + "'");
  }
  json list = json::array();
  for (const QelDfDocDesc& d : archive.Documents(folder)) {
    json doc = DocumentJson(d);
    const std::string day = doc["created"].get<std::string>().substr(0, 10);
    if (!ContainsFolded(doc["owner"], owner) || !ContainsFolded(doc["comment"], comment)) continue;
    if ((!from.empty() && day < from) || (!to.empty() && day > to)) continue;
    list.push_back(std::move(doc));
  }
  std::stable_sort(list.begin(), list.end(), [&](const json& a, const json& b) {
    return order == "asc" ? a[sort] < b[sort] : b[sort] < a[sort];
  });
  return list;
}

std::string ContentTypeOf(int32_t format) {
  switch (format) {
    case QELDF_FORMAT_TIF: return "image/tiff";
    case QELDF_FORMAT_BMP: return "image/bmp";
    case QELDF_FORMAT_PCX: return "image/x-pcx";
    case QELDF_FORMAT_TXT: return "text/plain; charset=utf-8";
    case QELDF_FORMAT_PS: return "application/postscript";
    default: return "application/octet-stream";
  }
}

// X-Qeldoc-Cache tells whether the picture was made for this request or came from the cache.
void SendPng(httplib::Response& res, const std::shared_ptr<const Bytes>& png, bool cached) {
  res.set_header("Cache-Control", "private, no-cache");
  res.set_header("X-Qeldoc-Cache", cached ? "hit" : "miss");
  res.set_content(reinterpret_cast<const char*>(png->data()), png->size(), "image/png");
}

// An upload as it came in: its "file" parts in temporary files, its other fields in memory.
struct Upload {
  std::vector<UploadFile> files;
  std::multimap<std::string, std::string> fields;

  bool has(const char* name) const { return fields.count(name) != 0; }
  std::string field(const char* name) const {
    auto it = fields.find(name);
    return it == fields.end() ? "" : it->second;
  }
};

// Reads a multipart/form-data upload as it comes in: "file" parts go to temporary files a
// piece at a time; the other fields (at most 64 KB each) are kept. Then each file gets its
// descriptor: "format" fields give codes or names (once for all files or once per file),
// else each file's first bytes and name tell.
Upload ReadUpload(const httplib::Request& req, const httplib::ContentReader& body, size_t limit) {
  if (!req.is_multipart_form_data()) Usage("store documents with a multipart/form-data upload of \"file\" parts");
  constexpr size_t kFieldLimit = 64 * 1024;
  constexpr uint64_t kDrain = 1024 * 1024;
  Upload upload;
  std::string* field = nullptr;  // the field being read, if the part is one
  std::string refusal;
  uint64_t received = 0;
  std::exception_ptr failure;  // nothing is thrown through the HTTP library's reading
  const bool read = body(
      [&](const httplib::MultipartFormData& part) {
        field = nullptr;
        if (part.name != "file") {
          field = &upload.fields.emplace(part.name, "")->second;
          return true;
        }
        try {
          upload.files.push_back({part.filename.empty() ? "upload" : part.filename, {}, std::make_unique<SpoolFile>()});
        } catch (...) {
          failure = std::current_exception();
          return false;
        }
        return true;
      },
      [&](const char* data, size_t length) {
        received += length;
        // Past the limit nothing more is kept, but up to kDrain more bytes are read and let go,
        // so that a client still sending a small surplus gets the refusal rather than a reset
        // connection (closing a socket with unread data resets it, and the client then loses
        // the answer, or its next write fails with a broken pipe).
        if (received > limit) return received - limit <= kDrain;
        if (field) {
          if (field->size() + length > kFieldLimit) {
            refusal = fmt::format("a form field has at most {} bytes", kFieldLimit);
            return false;
          }
          field->append(data, length);
          return true;
        }
        if (upload.files.empty()) return true;
        try {
          upload.files.back().data->Append(data, length);
        } catch (...) {
          failure = std::current_exception();
          return false;
        }
        return true;
      });
  if (failure) std::rethrow_exception(failure);
  if (received > limit)
    throw TooLarge(fmt::format("the upload has more than {} bytes, the most this server takes (setting QELDSERVE "
                               "MaxUploadBytes)", limit));
  if (!refusal.empty()) Usage(refusal);
  if (!read) Usage("the upload could not be read whole (cut off, or not well-formed multipart/form-data)");

  std::vector<std::string> formats;
  for (auto [it, end] = upload.fields.equal_range("format"); it != end; ++it)
    if (!it->second.empty()) formats.push_back(it->second);
  std::vector<UploadFile>& files = upload.files;
  if (files.empty()) Usage("the upload holds no \"file\" part");
  if (!formats.empty() && formats.size() != 1 && formats.size() != files.size())
    Usage("give \"format\" once (for every file) or once per file");
  for (size_t i = 0; i < files.size(); ++i) {
    UploadFile& f = files[i];
    if (f.data->size() == 0) Usage("the file " + f.name + " is empty");
    int32_t format = 0;
    if (!formats.empty()) {
      format = ParseFormat(formats.size() == 1 ? formats[0] : formats[i]);
    } else if (auto found = DetectFormat(f.name, f.data->head())) {
      format = *found;
    } else {
      Usage("cannot tell the format of " + f.name + "; give it as \"format\" (e.g. TIF)");
    }
    f.ddd = MakeDdd(format, "");
  }
  return upload;
}

void DocumentRoutes(httplib::Server& s, Archive& archive, const Limits& limits) {
  const std::string doc = R"(/api/folders/([^/]+)/documents/([^/]+))";

  s.Get(R"(/api/folders/([^/]+)/documents)", Route([&](const httplib::Request& req, httplib::Response& res) {
    SendJson(res, 200, DocumentList(archive, req, FolderArg(req)));
  }));

  s.Post(R"(/api/folders/([^/]+)/documents)", ReadingRoute([&](const httplib::Request& req, httplib::Response& res,
                                                                 const httplib::ContentReader& body) {
    const int32_t folder = FolderArg(req);
    const Upload upload = ReadUpload(req, body, limits.maxUploadBytes);
    const std::vector<UploadFile>& files = upload.files;
    const std::string owner = upload.has("owner") ? upload.field("owner") : archive.User();
    const std::string comment = upload.field("comment");
    const std::string typeText = upload.field("type");
    if (!typeText.empty() && typeText != "1" && typeText != "2") Usage("type is 1 (one block per file) or 2 (one file)");
    const int32_t type = typeText == "2" ? QELDF_DOCTYPE_SINGLE : QELDF_DOCTYPE_BLOCKS;
    if (type == QELDF_DOCTYPE_SINGLE && files.size() != 1) Usage("a document of type 2 is one file");
    if (owner.size() > 32767 || comment.size() > 32767) Usage("owner and comment have at most 32767 bytes");
    const int32_t note = archive.Store(folder, type, owner, comment, files);
    json blocks = json::array();
    for (size_t i = 0; i < files.size(); ++i)
      blocks.push_back({{"block", i + 1},
                        {"file", files[i].name},
                        {"format", int32_t{files[i].ddd.dataFormat}},
                        {"formatName", FormatName(files[i].ddd.dataFormat)},
                        {"bytes", files[i].data->size()}});
    SendJson(res, 201, {{"folderId", folder}, {"noteId", note}, {"type", type}, {"blocks", blocks}});
  }));

  s.Get(doc, Route([&](const httplib::Request& req, httplib::Response& res) {
    const int32_t folder = FolderArg(req), note = NoteArg(req);
    json result;
    for (const QelDfDocDesc& d : archive.Documents(folder))
      if (static_cast<int32_t>(d.noteId) == note) result = DocumentJson(d);
    if (result.is_null())
      throw LibraryError(DF_DOCUMENT_NOT_FOUND, fmt::format("finding document {} of folder {}", note, folder));
    json blocks = json::array();
    for (const BlockOutline& b : archive.Outline(folder, note)->blocks) {
      json block = BlockJson(b.number, b.ddd, b.bytes);
      block["picture"] = IsPictureFormat(b.ddd.dataFormat) && b.problem.empty();
      if (block["picture"]) block["pages"] = b.pages;
      if (!b.problem.empty()) block["problem"] = b.problem;  // shown beside the block; it can still be downloaded
      blocks.push_back(std::move(block));
    }
    result["folderId"] = folder;
    result["blocks"] = std::move(blocks);
    SendJson(res, 200, result);
  }));

  s.Patch(doc, Route([&](const httplib::Request& req, httplib::Response& res) {
    const int32_t folder = FolderArg(req), note = NoteArg(req);
    const json body = BodyObject(req);
    const auto owner = TextField(body, "owner", 32767), comment = TextField(body, "comment", 32767);
    if (!owner && !comment) Usage("give \"owner\", \"comment\" or both");
    archive.ChangeDocument(folder, note, owner, comment);
    json j = {{"folderId", folder}, {"noteId", note}};
    if (owner) j["owner"] = *owner;
    if (comment) j["comment"] = *comment;
    SendJson(res, 200, j);
  }));

  s.Delete(doc, Route([&](const httplib::Request& req, httplib::Response& res) {
    const int32_t folder = FolderArg(req), note = NoteArg(req);
    archive.DeleteDocument(folder, note);
    SendJson(res, 200, {{"folderId", folder}, {"noteId", note}, {"deleted", true}});
  }));

  s.Post(doc, Route([&](const httplib::Request& req, httplib::Response& res) {
    const int32_t folder = FolderArg(req), note = NoteArg(req);
    const json body = BodyObject(req);
    const auto action = TextField(body, "action", 16);
    if (!action || (*action != "copy" && *action != "move")) Usage("\"action\" is \"copy\" or \"move\"");
    if (!body.contains("target") || !body["target"].is_number_integer()) Usage("\"target\" is the folder ID to copy to");
    const int64_t target = body["target"];
    if (target < 0 || target > INT32_MAX) Usage("\"target\" is a folder ID, 0 or more");
    const bool newTime = body.value("newTime", false);
    const bool move = *action == "move";
    const int32_t newNote = archive.CopyOrMove(folder, note, static_cast<int32_t>(target), newTime, move);
    SendJson(res, 201, {{"folderId", folder}, {"noteId", note}, {"targetFolderId", target},
                        {"newNoteId", newNote}, {"moved", move}});
  }));

  s.Get(doc + "/thumbnail", Route([&](const httplib::Request& req, httplib::Response& res) {
    const int32_t folder = FolderArg(req), note = NoteArg(req);
    bool cached = false;
    auto png = archive.DocumentThumbnail(folder, note, &cached);
    if (!png) throw NotAPicture("the document has no picture block");
    SendPng(res, png, cached);
  }));

  s.Get(doc + R"(/blocks/([^/]+))", Route([&](const httplib::Request& req, httplib::Response& res) {
    const int32_t folder = FolderArg(req), note = NoteArg(req), block = BlockArg(req);
    // The name the block has in the document, as `qeldoc doc get` names its file.
    auto name = [block](const QelDfDdd& ddd) {
      return fmt::format("attachment; filename=\"QELD{:03}.{}\"", block, FormatName(ddd.dataFormat));
    };
    // The block goes out as the library hands it over, segment by segment, and nothing of it
    // is kept. A failure after the first bytes can only cut the answer short.
    auto reader = std::make_shared<Archive::BlockReader>(archive, folder, note, block);
    res.set_header("Content-Disposition", name(reader->ddd()));
    res.set_chunked_content_provider(ContentTypeOf(reader->ddd().dataFormat),
                                     [reader](size_t, httplib::DataSink& sink) {
                                       try {
                                         const std::vector<char>* segment = &reader->Next();
                                         while (segment->empty() && !reader->ended()) segment = &reader->Next();
                                         if (segment->empty()) {
                                           sink.done();
                                           return true;
                                         }
                                         return sink.write(segment->data(), segment->size());
                                       } catch (const std::exception&) {
                                         return false;
                                       }
                                     });
  }));

  s.Get(doc + R"(/blocks/([^/]+)/image)", Route([&](const httplib::Request& req, httplib::Response& res) {
    const int32_t folder = FolderArg(req), note = NoteArg(req), block = BlockArg(req);
    uint32_t page = 1;
    if (req.has_param("page")) {
      const std::string p = req.get_param_value("page");
      if (p.empty() || p.size() > 6 || p.find_first_not_of("0123456789") != std::string::npos || std::stoul(p) == 0)
        Usage("page is a number from 1, not '" + p + "'");
      page = static_cast<uint32_t>(std::stoul(p));
    }
    const bool thumbnail = Param(req, "size") == "thumbnail";
    if (req.has_param("size") && !thumbnail && Param(req, "size") != "full") Usage("size is full or thumbnail");
    bool cached = false;
    auto png = archive.PagePng(folder, note, block, page, thumbnail, &cached);
    SendPng(res, png, cached);
  }));
}

void FolderRoutes(httplib::Server& s, Archive& archive) {
  s.Get("/api/folders", Route([&](const httplib::Request&, httplib::Response& res) {
    json list = json::array();
    for (const QelDfFolderDesc& f : archive.Folders()) list.push_back(FolderJson(f));
    SendJson(res, 200, list);
  }));

  s.Post("/api/folders", Route([&](const httplib::Request& req, httplib::Response& res) {
    const json body = BodyObject(req);
    const std::string owner = TextField(body, "owner", 1024).value_or(archive.User());
    const std::string title = TextField(body, "title", 32767).value_or("");
    if (body.contains("public") && !body["public"].is_boolean()) Usage("\"public\" is true or false");
    std::string kept;
    const int32_t id = archive.CreateFolder(owner, title, body.value("public", false), kept);
    json j = {{"folderId", id}, {"owner", owner}, {"title", kept}};
    if (kept != title) j["titleCut"] = true;
    SendJson(res, 201, j);
  }));

  s.Patch(R"(/api/folders/([^/]+))", Route([&](const httplib::Request& req, httplib::Response& res) {
    const int32_t folder = FolderArg(req);
    const json body = BodyObject(req);
    const auto owner = TextField(body, "owner", 1024), title = TextField(body, "title", 32767);
    if (!owner && !title) Usage("give \"owner\", \"title\" or both");
    archive.ChangeFolder(folder, owner, title);
    json j = {{"folderId", folder}};
    if (owner) j["owner"] = *owner;
    if (title) j["title"] = *title;
    SendJson(res, 200, j);
  }));

  s.Delete(R"(/api/folders/([^/]+))", Route([&](const httplib::Request& req, httplib::Response& res) {
    const int32_t folder = FolderArg(req);
    if (folder == 0 && Param(req, "force") != "true")
      Usage("folder 0 is the public folder that mail goes to; delete it with ?force=true");
    archive.DeleteFolder(folder);
    SendJson(res, 200, {{"folderId", folder}, {"deleted", true}});
  }));
}

void PageRoutes(httplib::Server& s, const Guard& guard, const Limits& limits) {
  s.Get("/", [&guard](const httplib::Request& req, httplib::Response& res) {
    if (req.has_param("token")) {
      // The token leaves the address bar: it is kept in the cookie from here on.
      res.set_header("Set-Cookie", guard.Cookie());
      res.set_redirect("/", 303);
      return;
    }
    res.set_header("Cache-Control", "no-store");
    res.set_content(kIndexHtml, "text/html; charset=utf-8");
  });
  s.Get("/app.js", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(kAppJs, "text/javascript; charset=utf-8");
  });
  s.Get("/app.css", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(kAppCss, "text/css; charset=utf-8");
  });
  s.Get("/api/limits", [&limits](const httplib::Request&, httplib::Response& res) {
    SendJson(res, 200, {{"maxUploadBytes", limits.maxUploadBytes},
                        {"thumbnailWidth", kThumbnailWidth},
                        {"thumbnailHeight", kThumbnailHeight}});
  });
}

}  // namespace

void InstallRoutes(httplib::Server& s, Archive& archive, const Guard& guard, const Limits& limits) {
  s.set_payload_max_length(limits.maxUploadBytes);
  s.set_pre_routing_handler([&guard, &limits](const httplib::Request& req, httplib::Response& res) {
    if (auto refusal = guard.Check(req)) {
      res.set_header("Connection", "close");
      SendError(res, refusal->status, refusal->message);
      return httplib::Server::HandlerResponse::Handled;
    }
    // An upload too large is refused before its body is read.
    const size_t length = req.get_header_value<uint64_t>("Content-Length");
    if (length > limits.maxUploadBytes) {
      res.set_header("Connection", "close");
      SendError(res, 413, fmt::format("the upload has {} bytes; this server takes at most {} (setting QELDSERVE "
                                      "MaxUploadBytes)", length, limits.maxUploadBytes));
      return httplib::Server::HandlerResponse::Handled;
    }
    res.set_header("X-Frame-Options", "DENY");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Referrer-Policy", "no-referrer");
    res.set_header("Content-Security-Policy", "default-src 'self'; img-src 'self' blob:; frame-ancestors 'none'");
    return httplib::Server::HandlerResponse::Unhandled;
  });
  s.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (!res.body.empty()) return;
    if (res.status == 404) SendError(res, 404, "no such page or API route");
    else if (res.status == 413) SendError(res, 413, "the request is larger than this server takes");
    else SendError(res, res.status, "the request cannot be served");
  });
  s.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    SendError(res, 500, "the server failed on this request");
  });
  PageRoutes(s, guard, limits);
  FolderRoutes(s, archive);
  DocumentRoutes(s, archive, limits);
}

}  // namespace qeldoc::serve
