/*
 * Runs the scene reader on one file and turns what it holds into a printed summary and, on
 * request, a JSON dump. RunInspect owns the file, the options, the dump's placement and the
 * listing, and lends them to Inspect, which opens, probes, loads, summarises and dumps in that
 * order and stops at the first step that fails. LoaderToJson builds the dump from the loaded
 * tables through Table and ParamBlock. Text for standard output goes through one Listing, which
 * remembers the first line that was lost; RunInspect asks it last, because a lost line changes the
 * exit status even when the reader's code is 0.
 */
#include "ReaderDump.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <new>
#include <optional>

#include "VEXAL_import_c4d_ImportOptions.h"
#include "VEXAL_import_c4d_Result.h"
#include "host/HostCore.h"
#include "host/HostTest.h"

using nlohmann::json;

namespace {

json Vec(const HostVector& v) { return json::array({v.x, v.y, v.z}); }
json Vec(double x, double y, double z) { return json::array({x, y, z}); }

// Calls row on the first count records and keeps their order. The count comes from the caller, so
// it has to be the loader's count for that same table.
template <class T, class F>
json Table(const RecordTable<T>& table, int32_t count, F&& row) {
  // Starting from an explicit array makes an empty table come out as [] in the dump; a default
  // json value would come out as null.
  json out = json::array();
  for (int32_t i = 0; i < count; ++i) out.push_back(row(table[i]));
  return out;
}

// Walks paramCount rather than validCount, so parameters whose names did not parse are listed too.
// Materials and lights both use it.
json ParamBlock(const MaterialRecord& block) {
  json params = json::array();
  for (int32_t i = 0; i < block.paramCount; ++i) {
    const ParamRecord& p = block.params[i];
    json row = {{"name", p.rawName}, {"valid", p.parsed.valid != 0}, {"kind", p.kind}};
    // The parsed parts are written only when the name was parsed; otherwise the row keeps its raw
    // name and "valid": false, and has neither "id" nor "channel".
    if (p.parsed.valid) {
      row["id"] = p.parsed.id;
      row["channel"] = p.parsed.channel;
    }
    // The kind decides which value keys a row gets. A parameter that is neither number, text nor
    // cells has just its name, valid and kind, so a reader of the dump must test for the key.
    if (p.kind == PARAM_NUMBER) row["number"] = p.number;
    if (p.kind == PARAM_TEXT) row["text"] = p.text;
    if (ParamHasCells(p.kind)) {
      row["rows"] = p.rows;
      row["columns"] = p.columns;
      json cells = json::array();
      // Null cells count as zero: the row still shows its rows and columns, with an empty "cells"
      // array. Cells are written as one flat list, not nested by row.
      const int64_t n = p.cells ? ParamCellCount(p) : 0;
      for (int64_t c = 0; c < n; ++c) {
        // A cell has both a text and a number member, and the parameter's kind says which one to
        // read.
        if (p.kind == PARAM_TEXT_CELLS)
          cells.push_back(p.cells[c].text);
        else
          cells.push_back(p.cells[c].number);
      }
      row["cells"] = cells;
    }
    params.push_back(row);
  }
  return {{"validCount", block.validCount}, {"paramCount", block.paramCount}, {"params", params}};
}

}  // namespace

// Only reads the loader, so it can be called any time after loading. A record field added to the
// reader does not appear in the dump until it is named here.
json LoaderToJson(const Loader& l, bool full) {
  json j;
  j["version"] = l.version;
  j["versionText"] = l.versionText.Utf8();
  j["reservedHeaderText"] = l.reservedHeaderText.Utf8();
  j["projectName"] = l.projectName.Utf8();
  j["realsAreDouble"] = l.realsAreDouble;
  j["longTexts"] = l.longTexts;
  j["fileUnitCode"] = l.fileUnitCode;
  j["fileUnitFactor"] = l.fileUnitFactor;
  j["materialHeaderValue"] = l.materialHeaderValue;
  j["materialEngineLevel"] = l.materialEngineLevel;
  j["reservedBoxValue"] = l.reservedBoxValue;
  json counts = json::object();
  // kTrailerCountNames and trailerCounts run in parallel: entry i of one names entry i of the
  // other, so a change to the order or length of one must be made in both.
  for (int32_t i = 0; i < TRAILER_COUNTS; ++i) counts[kTrailerCountNames[i]] = l.trailerCounts[i];
  j["counts"] = counts;
  j["boxMin"] = Vec(l.boxMin);
  j["boxMax"] = Vec(l.boxMax);
  j["centre"] = Vec(l.centre);
  j["fanTriangleCount"] = l.fanTriangleCount;
  j["cornerTotal"] = l.cornerTotal;
  j["shaderKinds"] = json::array({l.shaderKindCounts[0], l.shaderKindCounts[1], l.shaderKindCounts[2], l.shaderKindCounts[3]});
  j["maxKind1Value"] = l.maxKind1Value;
  // These are the loader's own counts, the ones that bound the tables below, while "counts" above
  // holds the trailer's numbers. Keeping both lets the two be compared in the dump.
  j["records"] = {{"shaders", l.shaderCount},     {"textures", l.textureCount}, {"internalShaders", l.internalShaderCount},
                  {"materials", l.materialCount}, {"classes", l.classCount},    {"stories", l.storyCount},
                  {"layers", l.layerCount},       {"elements", l.elementCount}, {"points", l.pointCount},
                  {"uvws", l.uvwCount},           {"normals", l.normalCount},   {"polygons", l.polygonCount},
                  {"lights", l.lightCount},       {"cameraSets", l.cameraSetCount}, {"cameras", l.cameraCount}};

  j["shaders"] = Table(l.shaders, l.shaderCount, [](const ShaderRecord& s) {
    return json{{"name", s.name.Utf8()}, {"colour", Vec(s.red, s.green, s.blue)}, {"value", s.value},
                {"kind", s.kind},        {"polygons", s.polygonCounter},        {"corners", s.cornerCounter}};
  });
  j["textures"] = Table(l.textures, l.textureCount, [](const TextureRecord& t) {
    return json{{"name", t.name.Utf8()}, {"path", t.path.Utf8()}, {"baseName", t.baseName.Utf8()},
                {"size", t.dataSize}};
  });
  j["internalShaders"] = Table(l.internalShaders, l.internalShaderCount, [](const ShaderInternalRecord& s) {
    return json{{"hasTexture", s.hasTexture}, {"textureName", s.textureName.Utf8()}, {"angle", s.angle},
                {"tileWidth", s.tileWidth},   {"tileHeight", s.tileHeight},        {"hasValues", s.hasValues}};
  });
  j["materials"] = Table(l.materials, l.materialCount, [](const MaterialRecord& m) {
    // A material's row is the parameter block's object itself, with name and headerValue added
    // beside "params". A light nests its block under "parameters" instead.
    json row = ParamBlock(m);
    row["name"] = m.name;
    row["headerValue"] = m.headerValue;
    return row;
  });
  j["classes"] = Table(l.classes, l.classCount, [](const ClassRecord& c) {
    return json{{"name", c.name.Utf8()}, {"type", c.classType}, {"polygons", c.polygonCounter},
                {"corners", c.cornerCounter}};
  });
  j["stories"] = Table(l.stories, l.storyCount, [](const StoryRecord& s) {
    return json{{"name", s.name.Utf8()},          {"value", s.value},
                {"polygons", s.polygonCounter}, {"corners", s.cornerCounter},
                {"reservedReals", json::array({s.reservedReals[0], s.reservedReals[1]})}};
  });
  j["layers"] = Table(l.layers, l.layerCount, [](const LayerRecord& s) {
    return json{{"name", s.name.Utf8()}, {"polygons", s.polygonCounter}, {"corners", s.cornerCounter}};
  });
  j["elements"] = Table(l.elements, l.elementCount, [](const ElementRecord& e) {
    return json{{"objectName", e.objectName.Utf8()},
                {"elementId", e.elementId.Utf8()},
                {"placed", e.placed},
                {"layer", e.layerIndex},
                {"class", e.classIndex},
                {"story", e.storyIndex},
                {"classFlag", e.classFlag},
                {"hasLights", e.hasLights},
                {"reservedElementFlag", e.reservedElementFlag},
                {"position", Vec(e.x, e.y, e.z)},
                {"angle", e.angle},
                {"mirrored", e.mirrored},
                {"referenceSize", Vec(e.refSizeX, e.refSizeY, e.refSizeZ)},
                {"placedSize", Vec(e.placedSizeX, e.placedSizeY, e.placedSizeZ)},
                {"polygons", e.polygonCounter},
                {"corners", e.cornerCounter}};
  });
  j["lights"] = Table(l.lights, l.lightCount, [](const LightRecord& s) {
    json row = {{"name", s.name.Utf8()},
                {"nameNumber", s.nameNumber},
                {"element", s.elementIndex},
                {"type", s.lightType},
                {"shadowType", s.shadowType},
                {"colour", Vec(s.red, s.green, s.blue)},
                {"position", Vec(s.x, s.y, s.z)},
                {"target", Vec(s.targetX, s.targetY, s.targetZ)},
                {"brightness", s.brightness},
                {"spotLength", s.spotLength},
                {"innerAngle", s.innerAngle},
                {"outerAngle", s.outerAngle},
                {"innerDistance", s.innerDistance},
                {"outerDistance", s.outerDistance},
                {"falloff", s.falloff}};
    row["parameters"] = ParamBlock(s.params);
    return row;
  });
  // A camera set is a bare string in the loader; it is wrapped in an object so that its row has a
  // "name" like the other named records.
  j["cameraSets"] = Table(l.cameraSets, l.cameraSetCount, [](const HostString& s) { return json{{"name", s.Utf8()}}; });
  j["cameras"] = Table(l.cameras, l.cameraCount, [](const CameraRecord& c) {
    return json{{"name", c.name.Utf8()},
                {"nameNumber", c.nameNumber},
                {"text", c.cameraText.Utf8()},
                {"position", Vec(c.x, c.y, c.z)},
                {"target", Vec(c.targetX, c.targetY, c.targetZ)},
                {"fieldOfView", c.fieldOfView},
                {"roll", c.roll},
                {"cameraSet", c.cameraSetIndex}};
  });
  // Without full these keys are absent, not empty; the sizes of the three tables can still be read
  // from "records".
  if (full) {
    j["points"] = Table(l.points, l.pointCount, [](const HostVector& p) { return Vec(p); });
    j["normals"] = Table(l.normals, l.normalCount, [](const HostVector& p) { return Vec(p); });
    j["uvws"] = Table(l.uvws, l.uvwCount, [](const UvwRecord& u) {
      json corners = json::array();
      // Has as many entries as the record has corners, unlike a polygon's "points", which is
      // filled up to four.
      for (int32_t i = 0; i < u.cornerCount; ++i) corners.push_back(Vec(u.Corner(i)));
      return corners;
    });
    j["polygons"] = Table(l.polygons, l.polygonCount, [](const PolygonRecord& p) {
      json idx = json::array();
      // Writes four indices whatever the corner count, repeating the last real one: a triangle
      // over 7, 8, 9 gives 7, 8, 9, 9, and "corners" says 3. The repeat reads points[cornerCount -
      // 1], so it relies on at least one corner.
      for (int32_t i = 0; i < 4; ++i) idx.push_back(i < p.cornerCount ? p.points[i] : p.points[p.cornerCount - 1]);
      return json{{"shader", p.shaderIndex}, {"element", p.elementIndex}, {"corners", p.cornerCount}, {"points", idx}};
    });
  }
  return j;
}

namespace {

constexpr int kOut = STDOUT_FILENO;

// The listing on standard output, line by line, and the first line the stream did not take.
class Listing {
 public:
  void Line(std::initializer_list<vxfloor::LinePiece> pieces) {
    const std::string line = vxfloor::LineText(pieces);
    errno = 0;  // a failed write leaves the system's reason here
    // The write comes first in the test, so later lines are still tried after a loss, but only the
    // first reason is kept. If one line fails for a full disk and the next for another cause, the
    // full disk is reported.
    if (vxfloor::WriteWhole(kOut, {line}) || failure_) return;
    failure_ = errno;
  }
  // Nothing while the listing, the reader's console lines among it, is whole; else the
  // system's reason why a line was lost (an errno, 0 where none is known).
  std::optional<int> Failure() const { return failure_ ? failure_ : HostTestConsoleEchoFailure(); }

 private:
  // Empty means no line was lost; a stored 0 means one was lost without a known reason. Test
  // whether it holds a value, not whether the value is zero.
  std::optional<int> failure_;
};

// %g keeps six significant digits, so 1234567 prints as 1.23457e+06. The listing is therefore
// rounded; the JSON dump does not pass through here.
std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

std::string Box(const HostVector& v) { return "(" + Number(v.x) + ", " + Number(v.y) + ", " + Number(v.z) + ")"; }

// A file the import would not take, called what it is, as the host program calls it.
void SayWhatItIs(Listing& listing, const std::string& file) {
  const HostPath path = HostPath::Native(file.c_str());
  // Each recognised kind prints its own line and returns; only Other leaves the switch and reaches
  // the general message at the end.
  switch (vxfloor::KindOfFile(path)) {
    case vxfloor::FileKind::Document: listing.Line({"Error: ", file, " is a document, not a scene file"}); return;
    case vxfloor::FileKind::Glb: listing.Line({"Error: ", file, " is a binary glTF file, not a scene file"}); return;
    case vxfloor::FileKind::Scene:
      // Inspect calls this only after IsSceneFile has said no, so for a file whose content begins
      // as a scene the message points to the name.
      listing.Line({"Error: ", file, " begins as a scene file, and named ", HostPathGetFileName(path).text,
                    ".VEXAL it would be read"});
      return;
    case vxfloor::FileKind::Other: break;
  }
  listing.Line({"Error: ", file, " is not a scene file"});
}

// Returns the code for the result line: 0, a file error, RESULT_NOT_A_SCENE_FILE or what the
// loader returned. It frees none of the pointers; they stay the caller's, and the placement has to
// outlive this call.
int32_t Inspect(const InspectOptions& opts, Listing& listing, HostFile* file, ImportOptions* options,
                vxfloor::Placement* placement) {
  const HostPath path = HostPath::Native(opts.file.c_str());
  if (!HostFileOpenRead(file, path)) {
    listing.Line({"Error: cannot open ", opts.file, ": ", HostFileOpenFailure(file)});
    return HostFileGetError(file);
  }
  uint8_t probe[64] = {};
  const int64_t probed = HostFileReadBytes(file, probe, sizeof(probe));
  // Passes the number of bytes read, not the buffer's size, so the zeros behind a short file's
  // bytes are not taken for its content.
  if (!Loader::IsSceneFile(path, probe, static_cast<int32_t>(probed))) {
    SayWhatItIs(listing, opts.file);
    return RESULT_NOT_A_SCENE_FILE;
  }
  options->sceneFile = path;
  options->scale = opts.scale;
  options->uvScale = opts.uvScale;

  Loader loader(options, file);
  // A code other than 0 from either step ends the run here, before the summary and the dump, so a
  // partly loaded model is never listed. OpenScene has to come before LoadScene.
  if (int32_t r = loader.OpenScene()) return r;
  HostWorkerPool pool;   // the host's workers, when the program started them
  if (int32_t r = loader.LoadScene(nullptr, pool.Threads())) return r;

  const Loader& l = loader;
  listing.Line({"Loaded: ", l.shaderCount, " shaders, ", l.textureCount, " textures, ", l.materialCount, " materials, ",
                l.classCount, " classes, ", l.storyCount, " stories, ", l.layerCount, " layers, ", l.elementCount,
                " elements"});
  listing.Line({"Loaded: ", l.pointCount, " points, ", l.uvwCount, " uvw, ", l.normalCount, " normals, ",
                l.polygonCount, " polygons (", l.cornerTotal, " corners, ", l.fanTriangleCount, " fan triangles)"});
  listing.Line({"Loaded: ", l.lightCount, " lights, ", l.cameraSetCount, " camera sets, ", l.cameraCount, " cameras"});
  listing.Line({"Box: ", Box(l.boxMin), " - ", Box(l.boxMax), ", centre ", Box(l.centre)});
  // What the import makes of the UVW records: none at all imports without UVWs, a set
  // that does not match the polygons one for one stops it (10014).
  if (l.uvwCount == 0 && l.polygonCount != 0)
    listing.Line({"Info: no uvw records; an import goes on without UVWs"});
  else if (l.uvwCount != l.polygonCount)
    listing.Line(
        {"Warning: ", l.uvwCount, " uvw records for ", l.polygonCount, " polygon records; an import stops here"});
  if (!opts.jsonOut.empty()) {
    // The whole text is built in memory before the writer is called, so running out of memory here
    // happens before the target is touched. The argument 1 indents by one space, which puts each
    // value on its own line.
    const std::string text = LoaderToJson(loader, opts.full).dump(1) + '\n';
    const int32_t written = vxfloor::WriteFileReplacing(HostPath::Native(opts.jsonOut.c_str()), text, placement);
    if (written != HOST_FILEERROR_NONE) {
      // A refusal of the target explains more than a system error and is preferred; if neither has
      // words, the line is printed without a reason.
      const std::string why = placement->Refusal() ? placement->Refusal().why : placement->SystemReason();
      if (!why.empty())
        listing.Line({"Error: cannot write ", opts.jsonOut, ": ", why});
      else
        listing.Line({"Error: cannot write ", opts.jsonOut});
      // Only out of memory keeps its own code; every other failure to write the dump is reported
      // as HOST_FILEERROR_WRITE.
      return written == HOST_FILEERROR_OUTOFMEMORY ? written : HOST_FILEERROR_WRITE;
    }
  }
  // Also reached after the UVW warning above: that line tells what an import would do and does not
  // change the result.
  return 0;
}

}  // namespace

int RunInspect(const InspectOptions& opts) {
  HostFile* file = HostFileAlloc();
  auto* options = new ImportOptions();
  // From the dump's rename on, the stop signals wait until the result line is out.
  vxfloor::Placement placement(vxfloor::kDumpWriter);
  Listing listing;
  // Starts as the out-of-memory code and is replaced only when Inspect returns, so the catch below
  // needs to print its line and nothing more.
  int32_t result = HOST_FILEERROR_OUTOFMEMORY;
  try {
    result = Inspect(opts, listing, file, options, &placement);
  } catch (const std::bad_alloc&) {
    // The model or its dump did not fit: an earlier dump is kept, the temporary gone.
    listing.Line({"Error: out of memory"});
  }
  // Freed only after Inspect has ended, since the Loader inside it was given both pointers. The
  // caught exception comes through here as well.
  delete options;
  HostFileFree(file);
  listing.Line({"result: ", result});
  placement.LetGo();
  // The listing is the product: one the stream did not take whole is a failure, with the
  // system's reason. A reader that went away (`| head -1`) has what it asked for.
  const std::optional<int> lost = listing.Failure();
  // A full disk gives 1 even when the result is 0, while a reader that closed the pipe leaves the
  // status to the result: 0 for 0, otherwise 1.
  if (!lost || *lost == EPIPE) return result == 0 ? 0 : 1;
  // A stored 0 has no system text to look up, so the message goes out without a reason. It goes to
  // standard error because standard output is the stream that failed.
  if (*lost == 0)
    vxfloor::WriteLine(STDERR_FILENO, {"vexal-inspect: cannot write the listing"});
  else
    vxfloor::WriteLine(STDERR_FILENO, {"vexal-inspect: cannot write the listing: ", vxfloor::SystemWords(*lost)});
  return 1;
}
