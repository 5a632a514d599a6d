// The peer's side of bench_glbsave: Assimp reads the generated building's binary PLY and
// exports it as GLB ("glb2"), triangulated as our save triangulates, in a program of its
// own so that Assimp runs on the C library's heap, as a person's program using it would
// (the benchmark itself runs on the host's heap).
//
//   peer_glb_export IN.ply OUT.glb
//
// Prints "readSeconds exportSeconds" on standard output, and what it read on standard
// error; exit status 1 when either step fails.
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <assimp/Exporter.hpp>
#include <assimp/Importer.hpp>

#include <chrono>
#include <cstdio>

namespace {

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: peer_glb_export IN.ply OUT.glb\n");
    return 2;
  }
  auto start = std::chrono::steady_clock::now();
  Assimp::Importer importer;
  const aiScene* scene = importer.ReadFile(argv[1], 0);
  const double read = SecondsSince(start);
  if (!scene || scene->mNumMeshes == 0) {
    std::fprintf(stderr, "peer_glb_export: %s not read: %s\n", argv[1], importer.GetErrorString());
    return 1;
  }
  const aiMesh& mesh = *scene->mMeshes[0];
  std::fprintf(stderr, "peer_glb_export: %u meshes, the first %u vertices, %u faces, normals %s, UVs %s\n",
               scene->mNumMeshes, mesh.mNumVertices, mesh.mNumFaces, mesh.HasNormals() ? "yes" : "no",
               mesh.HasTextureCoords(0) ? "yes" : "no");
  start = std::chrono::steady_clock::now();
  Assimp::Exporter exporter;
  if (exporter.Export(scene, "glb2", argv[2], aiProcess_Triangulate) != AI_SUCCESS) {
    std::fprintf(stderr, "peer_glb_export: %s not written: %s\n", argv[2], exporter.GetErrorString());
    return 1;
  }
  std::printf("%.6f %.6f\n", read, SecondsSince(start));
  return 0;
}
