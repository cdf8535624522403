// The setup-file reader on any file: it opens it or says why not, a section is missing, damaged
// with a reason, or read into settings whose values lie in their ranges (or are the ESC's own
// defaults), and settings it read are written as a section that reads back to the same values.

#include "fuzz/common/fuzz_support.h"

#include "operations/manager/setup_file_section.h"

#include "foundation/settings/vorlek.h"
#include "foundation/store/mem_ini_file.h"

#include <QFile>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    FuzzQuietProcess();
    const QString Path = FuzzScratchFolder() + QStringLiteral("setup.ini");
    {
        QFile File(Path);
        const QByteArray Bytes = FuzzBytes(Data, Size);
        if (!File.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            File.write(Bytes) != Bytes.size())
            FuzzFail("scratch file written", __FILE__, __LINE__, Path);
    }
    QString Error;
    const std::unique_ptr<TMemIniFile> Ini = OpenSetupFile(Path, Error);
    if (!Ini) {
        FUZZ_CHECK(!Error.isEmpty());
        return 0;
    }
    TVorlek T;
    const TSetupSectionRead Read = ReadSetupSection(*Ini, 0, T, Error);
    if (Read == TSetupSectionRead::Damaged)
        FUZZ_CHECK(Error.contains(Path));
    if (Read != TSetupSectionRead::Read)
        return 0;
    for (int Id = Eep_Pgm_Direction_ID; Id <= Eep_Pgm_Pwm_Frequency_Hi_ID; ++Id) {
        const auto ID = static_cast<TVorlekParameterID>(Id);
        if (T.IsParameterValid(ID))
            FUZZ_CHECK(T.IsParameterValueInRange(ID, T.GetParameterValue(ID)) ||
                       T.GetParameterValue(ID) == T.GetParameterValueDefault(ID));
    }
    TMemIniFile Out(QString{});
    WriteSetupSection(Out, 0, T);
    TVorlek Again;
    FUZZ_CHECK(ReadSetupSection(Out, 0, Again, Error) == TSetupSectionRead::Read);
    FUZZ_CHECK(Again.Compare(&T, true, true, true, true, true, true, true));
    return 0;
}
