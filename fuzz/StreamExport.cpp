// velloran_stream_export IMAGE FOLDER: writes each collection stream of an image into FOLDER as
// <stream ID>.bin, the seeds of the collection fuzz targets (scripts/fuzz-corpus.sh).
#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "FuzzImage.h"
#include "container/StreamIOClass.h"
#include "container/StreamIOContainerClass.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: velloran_stream_export IMAGE FOLDER\n");
    return 2;
  }
  try {
    TStreamIOContainer container;
    fuzzimage::Open(container, argv[1]);
    for (const TImageStream& image : fuzzimage::kStreams) {
      if (!container.StreamExists(image.ID)) continue;
      TStreamIO stream("", 0, TStreamIO::IOTypeContainer, image.ID, image.StreamName);
      if (!container.StreamIORegister(&stream)) continue;
      // A read never spans two trunks of the container, so the stream is read byte by byte.
      std::vector<char> bytes(static_cast<size_t>(stream.Size()));
      for (char& byte : bytes) {
        if (stream.Read(&byte, 1) != 1)
          throw std::runtime_error(std::string(image.StreamName) + " cannot be read");
      }
      std::ofstream out(std::string(argv[2]) + "/" + std::to_string(image.ID) + ".bin", std::ios::binary);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      if (!out) throw std::runtime_error(std::string("cannot write ") + image.StreamName);
    }
    container.Close();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "velloran_stream_export: %s\n", e.what());
    return 1;
  }
  return 0;
}
