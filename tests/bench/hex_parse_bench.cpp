// Parses the HEX file of a 64 KB image many times in one process and prints the mean time of one
// parse (text to image), then times `objcopy -I ihex -O binary` on the same file.
//
// Run by hand (a Release build gives the meaningful figure): hex_parse_bench [repetitions]

#include "operations/hex/hex_file.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int ImageSize = 65536;
constexpr int DefaultRepetitions = 2000;
constexpr int ObjcopyRuns = 20;

QByteArray RandomImage() {
    // The fixed seed gives the same image on every run, so timings from different runs compare
    // like with like.
    QRandomGenerator Random(64);
    QByteArray Bytes(ImageSize, '\0');
    for (char& Byte : Bytes)
        Byte = static_cast<char>(Random.bounded(256));
    return Bytes;
}

// Each run turns the text into records and then into bytes. Check counts how many runs reproduce
// Image, so a wrong parse ends the program instead of printing a figure. The comparison sits
// inside the timed loop, so the mean includes it.
double MeanParseMicroseconds(const QByteArray& Text, const QByteArray& Image, int Repetitions) {
    QElapsedTimer Timer;
    Timer.start();
    qsizetype Check = 0;
    for (int Run = 0; Run < Repetitions; ++Run) {
        const QByteArray Parsed = HexRecordsToBin(ReadHexRecords(Text).Records);
        Check += Parsed == Image ? 1 : 0;
    }
    // Nanoseconds over 1000 give microseconds: for example, 2,000,000,000 ns over 2000 runs gives
    // 1000.0 us per parse.
    const double Mean = static_cast<double>(Timer.nsecsElapsed()) / 1000.0 / Repetitions;
    if (Check != Repetitions) {
        std::fprintf(stderr, "the parsed image differs from the written one\n");
        std::exit(1);
    }
    return Mean;
}

// Returns -1 when objcopy is not on the PATH, or when any run fails or takes longer than 30 s. The
// mean includes starting each process, not only the conversion.
double MeanObjcopyMicroseconds(const QString& HexPath, const QString& BinPath) {
    const QString Objcopy = QStandardPaths::findExecutable("objcopy");
    if (Objcopy.isEmpty())
        return -1;
    QElapsedTimer Timer;
    Timer.start();
    for (int Run = 0; Run < ObjcopyRuns; ++Run) {
        QProcess Process;
        Process.start(Objcopy, {"-I", "ihex", "-O", "binary", HexPath, BinPath});
        if (!Process.waitForFinished(30000) || Process.exitCode() != 0)
            return -1;
    }
    return static_cast<double>(Timer.nsecsElapsed()) / 1000.0 / ObjcopyRuns;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication App(argc, argv);
    const int Repetitions = argc > 1 ? std::atoi(argv[1]) : DefaultRepetitions;
    const QByteArray Image = RandomImage();
    THexFileRecords Records;
    BinToHexRecords(Records, Image, HexFlashBaseAddress, false);
    QTemporaryDir Dir;
    const QString HexPath = Dir.filePath("image.hex");
    // The file feeds objcopy, while the in-memory text feeds the parse, so the parse time excludes
    // reading the file.
    SaveHexRecordsToFile(Records, HexPath);
    const QByteArray Text = HexRecordsToText(Records);

    const double Parse = MeanParseMicroseconds(Text, Image, Repetitions > 0 ? Repetitions : 1);
    std::printf("HEX text of %lld bytes (64 KB image): mean parse %.1f us over %d runs\n",
                static_cast<long long>(Text.size()), Parse, Repetitions);
    const double Objcopy = MeanObjcopyMicroseconds(HexPath, Dir.filePath("image.bin"));
    if (Objcopy < 0) {
        std::printf("objcopy: not found or failed\n");
        return 1;
    }
    // A ratio below 1 means the in-process parse is faster than one objcopy run.
    std::printf("objcopy -I ihex -O binary: mean %.1f us over %d runs; parse/objcopy = %.3f\n",
                Objcopy, ObjcopyRuns, Parse / Objcopy);
    return 0;
}
