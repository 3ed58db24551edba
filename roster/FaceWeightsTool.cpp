// Writes the face detector's weights, in dlib's plain serialized form, as a C++ source (the build's
// FaceWeights.cpp): dlib carries them compressed, and decoding that takes seconds at every start, reading the
// plain form milliseconds.
//   miravel-face-weights OUTPUT.cpp
#include <cstdio>
#include <dlib/image_processing/frontal_face_detector.h>
#include <sstream>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: miravel-face-weights OUTPUT.cpp\n");
        return 2;
    }
    std::ostringstream plain;
    dlib::serialize(dlib::get_frontal_face_detector(), plain);
    const std::string bytes = std::move(plain).str();
    // Read back, it must be the same detector.
    dlib::frontal_face_detector again;
    std::istringstream in(bytes);
    dlib::deserialize(again, in);
    std::ostringstream check;
    dlib::serialize(again, check);
    if (check.str() != bytes) {
        std::fprintf(stderr, "miravel-face-weights: the plain form does not read back as the same detector\n");
        return 1;
    }
    std::FILE* out = std::fopen(argv[1], "w");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    std::fprintf(out,
                 "// Made by miravel-face-weights from dlib's frontal face detector; not to be edited.\n"
                 "#include <cstddef>\n\n"
                 "extern const unsigned char kFaceWeights[];\n"
                 "extern const std::size_t kFaceWeightsSize;\n"
                 "const std::size_t kFaceWeightsSize = %zu;\n"
                 "const unsigned char kFaceWeights[] = {",
                 bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i)
        std::fprintf(out, "%s%u,", i % 24 == 0 ? "\n" : "", unsigned(static_cast<unsigned char>(bytes[i])));
    std::fprintf(out, "\n};\n");
    return std::fclose(out) == 0 ? 0 : 1;
}
