// Cost of building the crypt arrays that every open of a scrambled image needs, with the build's lengths
// and skip counts. Prints one figure per line: "<name>: <value> ms" (best of several runs).
#include <chrono>
#include <cstdio>
#include <vector>

#include "container/StreamEncryptionRAWClass.h"

namespace {

double BestMilliseconds(uint32_t length, uint32_t skip) {
  using Clock = std::chrono::steady_clock;
  double best = 1e300;
  for (int run = 0; run < 15; ++run) {
    TStreamEncryptionRAW raw;
    raw.SetBuildInAlhorutmType(1);
    raw.SetLengthWhole(length);
    raw.SetSkipSequenceBytes(skip);
    std::vector<uint8_t> array;
    uint32_t code = 0;
    const auto start = Clock::now();
    const bool filled = raw.ArrayFill(array, code);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!filled || array.size() != length) {
      std::fprintf(stderr, "ArrayFill failed with code %u\n", code);
      return -1;
    }
    if (ms < best) best = ms;
  }
  return best;
}

}  // namespace

int main() {
  std::printf("crypt-array-fill: %.3f ms\n",
              BestMilliseconds(StreamEncryptionDataLengthWhole, StreamEncryptionDataSkipSequenceBytes));
  std::printf(
      "crypt-array-fill-metadata: %.3f ms\n",
      BestMilliseconds(StreamEncryptionMetaDataLengthWhole, StreamEncryptionMetaDataSkipSequenceBytes));
  return 0;
}
