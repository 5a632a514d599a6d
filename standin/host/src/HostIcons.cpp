// Images of the plug-in's res folder, at the screen's pixel ratio.
#include <string>

#include "host/HostCore.h"
#include "host/HostHost.h"

namespace {

// "name.tif" at ratio 2 is "name@2x.tif".
std::string RatioName(const std::string& file) {
  const size_t dot = file.rfind('.');
  return dot == std::string::npos ? file + "@2x" : file.substr(0, dot) + "@2x" + file.substr(dot);
}

bool Load(HostBitmap* bitmap, const HostPath& res, const std::string& file) {
  return HostBitmapInitFromFile(bitmap, HostPathJoin(res, HostStringFromCString(file.c_str(), HOST_ENC_UTF8)), -1, 0);
}

}  // namespace

HostBitmap* HostLoadPluginImage(const char* file, double pixelRatio) {
  const HostPath folder = HostGetPluginFolder();
  // Never the working folder's res: only a plug-in's own folder is looked at.
  if (!file || !*file || folder.text.empty()) return nullptr;
  const HostPath res = HostPathJoin(folder, HostString(U"res"));
  HostBitmap* bitmap = HostBitmapAlloc();
  if (!bitmap) return nullptr;
  if ((pixelRatio >= 2.0 && Load(bitmap, res, RatioName(file))) || Load(bitmap, res, file)) return bitmap;
  HostBitmapFree(bitmap);
  return nullptr;
}

void HostFreeImage(HostBitmap* bitmap) { HostBitmapFree(bitmap); }
