/*
 * Checks the setup record against its byte form. Each field must sit at the offset that the
 * parameter table gives for its ID, and two-byte words must be stored low byte first and survive a
 * round trip from bytes to record and back. The status enum must keep a fixed order that the read
 * and recognised predicates follow. Every test builds its records in memory, with no ESC and no
 * cipher involved.
 */
#include "foundation/settings/setup_section.h"

#include "foundation/tables/parameter_table.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The record's fields and the parameter table's offsets describe the same bytes.
TEST(SetupSection, FieldsLieWhereTheParameterTableSays) {
    // Pairs a parameter ID with a function that writes 0xA5 into that field alone. Word fields get
    // only their low byte and arrays only their first element, so the mark lands on the field's
    // first byte, which is the offset the table is expected to give.
    struct TField {
        TVorlekParameterID ID;
        void (*Mark)(TeeSetupVorlek32&);
    };
    // The rows follow the record's field order, but the loop below checks each row on its own, so
    // the order of the rows is not what is tested.
    const TField Fields[] = {
        {Eep_FW_Main_Revision_ID, [](TeeSetupVorlek32& S) { S.Eep_FW_Main_Revision = 0xA5; }},
        {Eep_FW_Sub_Revision_ID, [](TeeSetupVorlek32& S) { S.Eep_FW_Sub_Revision = 0xA5; }},
        {Eep_Layout_Revision_ID, [](TeeSetupVorlek32& S) { S.Eep_Layout_Revision = 0xA5; }},
        {Eep_Pgm_Direction_ID, [](TeeSetupVorlek32& S) { S.Eep_Pgm_Direction = 0xA5; }},
        {Eep_Pgm_Rampup_Pwr_ID, [](TeeSetupVorlek32& S) { S.Eep_Pgm_Rampup_Pwr = 0xA5; }},
        {Eep_Pgm_Pwm_Frequency_ID, [](TeeSetupVorlek32& S) { S.Eep_Pgm_Pwm_Frequency = 0xA5; }},
        {Eep_Pgm_Comm_Timing_ID, [](TeeSetupVorlek32& S) { S.Eep_Pgm_Comm_Timing = 0xA5; }},
        {Eep_Pgm_Demag_Comp_ID, [](TeeSetupVorlek32& S) { S.Eep_Pgm_Demag_Comp = 0xA5; }},
        {Eep_Pgm_Min_Throttle_ID, [](TeeSetupVorlek32& S) { S.Eep_Pgm_Min_Throttle.Lo = 0xA5; }},
        {Eep_Pgm_Center_Throttle_ID,
         [](TeeSetupVorlek32& S) { S.Eep_Pgm_Center_Throttle.Lo = 0xA5; }},
        {Eep_Pgm_Max_Throttle_ID, [](TeeSetupVorlek32& S) { S.Eep_Pgm_Max_Throttle.Lo = 0xA5; }},
        {Eep_Pgm_Enable_Throttle_Cal_ID,
         [](TeeSetupVorlek32& S) { S.Eep_Pgm_Enable_Throttle_Cal = 0xA5; }},
        {Eep_Pgm_Temp_Prot_ID, [](TeeSetupVorlek32& S) { S.Eep_Pgm_Temp_Prot = 0xA5; }},
        {Eep_Pgm_Volt_Prot_ID, [](TeeSetupVorlek32& S) { S.Eep_Pgm_Volt_Prot = 0xA5; }},
        {Eep_Pgm_Curr_Prot_ID, [](TeeSetupVorlek32& S) { S.Eep_Pgm_Curr_Prot = 0xA5; }},
        {Eep_Pgm_Enable_Power_Prot_ID,
         [](TeeSetupVorlek32& S) { S.Eep_Pgm_Enable_Power_Prot = 0xA5; }},
        {Eep_Pgm_Brake_On_Stop_ID, [](TeeSetupVorlek32& S) { S.Eep_Pgm_Brake_On_Stop = 0xA5; }},
        {Eep_Pgm_Beep_Strength_ID, [](TeeSetupVorlek32& S) { S.Eep_Pgm_Beep_Strength = 0xA5; }},
        {Eep_Pgm_Beacon_Strength_ID, [](TeeSetupVorlek32& S) { S.Eep_Pgm_Beacon_Strength = 0xA5; }},
        {Eep_Pgm_Beacon_Delay_ID, [](TeeSetupVorlek32& S) { S.Eep_Pgm_Beacon_Delay.Lo = 0xA5; }},
        {Eep_Pgm_LED_Control_ID, [](TeeSetupVorlek32& S) { S.Eep_Pgm_LED_Control = 0xA5; }},
        {Eep_Pgm_Max_Acceleration_ID,
         [](TeeSetupVorlek32& S) { S.Eep_Pgm_Max_Acceleration = 0xA5; }},
        {Eep_Pgm_Nondamped_Mode_ID, [](TeeSetupVorlek32& S) { S.Eep_Pgm_Nondamped_Mode = 0xA5; }},
        {Eep_Pgm_Curr_Sense_Cal_ID, [](TeeSetupVorlek32& S) { S.Eep_Pgm_Curr_Sense_Cal = 0xA5; }},
        {Eep_Note_Config_ID, [](TeeSetupVorlek32& S) { S.Eep_Note_Config = 0xA5; }},
        {Eep_Pgm_Sine_Mode_ID, [](TeeSetupVorlek32& S) { S.Eep_Pgm_Sine_Mode = 0xA5; }},
        {Eep_Pgm_Auto_Tlm_Mode_ID, [](TeeSetupVorlek32& S) { S.Eep_Pgm_Auto_Tlm_Mode = 0xA5; }},
        {Eep_Pgm_Stall_Prot_ID, [](TeeSetupVorlek32& S) { S.Eep_Pgm_Stall_Prot = 0xA5; }},
        {Eep_Pgm_SBUS_Channel_ID, [](TeeSetupVorlek32& S) { S.Eep_Pgm_SBUS_Channel = 0xA5; }},
        {Eep_Pgm_SPORT_Physical_ID_ID,
         [](TeeSetupVorlek32& S) { S.Eep_Pgm_SPORT_Physical_ID = 0xA5; }},
        {Eep_Pgm_Pwm_Frequency_Lo_ID,
         [](TeeSetupVorlek32& S) { S.Eep_Pgm_Pwm_Frequency_Lo = 0xA5; }},
        {Eep_Pgm_Pwm_Frequency_Hi_ID,
         [](TeeSetupVorlek32& S) { S.Eep_Pgm_Pwm_Frequency_Hi = 0xA5; }},
        {Eep_Dummy_ID, [](TeeSetupVorlek32& S) { S.Eep_Dummy = 0xA5; }},
        {Eep_FlashCounter_ID, [](TeeSetupVorlek32& S) { S.Eep_FlashCounter = 0xA5; }},
        {Eep_Hw_Voltage_Sense_Capable_ID,
         [](TeeSetupVorlek32& S) { S.Eep_Hw_Voltage_Sense_Capable = 0xA5; }},
        {Eep_Hw_Current_Sense_Capable_ID,
         [](TeeSetupVorlek32& S) { S.Eep_Hw_Current_Sense_Capable = 0xA5; }},
        {Eep_Hw_LED_Capable_0_ID, [](TeeSetupVorlek32& S) { S.Eep_Hw_LED_Capable_0 = 0xA5; }},
        {Eep_Hw_LED_Capable_1_ID, [](TeeSetupVorlek32& S) { S.Eep_Hw_LED_Capable_1 = 0xA5; }},
        {Eep_Hw_LED_Capable_2_ID, [](TeeSetupVorlek32& S) { S.Eep_Hw_LED_Capable_2 = 0xA5; }},
        {Eep_Hw_LED_Capable_3_ID, [](TeeSetupVorlek32& S) { S.Eep_Hw_LED_Capable_3 = 0xA5; }},
        {Eep_Hw_Pwm_Freq_Min_ID, [](TeeSetupVorlek32& S) { S.Eep_Hw_Pwm_Freq_Min = 0xA5; }},
        {Eep_Hw_Pwm_Freq_Max_ID, [](TeeSetupVorlek32& S) { S.Eep_Hw_Pwm_Freq_Max = 0xA5; }},
        {Eep_SPORT_Capable_ID, [](TeeSetupVorlek32& S) { S.Eep_SPORT_Capable = 0xA5; }},
        {Eep_Nondamped_Capable_ID, [](TeeSetupVorlek32& S) { S.Eep_Nondamped_Capable = 0xA5; }},
        {Eep_ESC_Layout_ID, [](TeeSetupVorlek32& S) { S.Eep_ESC_Layout[0] = 0xA5; }},
        {Eep_ESC_MCU_ID, [](TeeSetupVorlek32& S) { S.Eep_ESC_MCU[0] = 0xA5; }},
        {Eep_Name_ID, [](TeeSetupVorlek32& S) { S.Eep_Name[0] = 0xA5; }},
        {Eep_Note_Array_ID, [](TeeSetupVorlek32& S) { S.Eep_Note_Array[0] = 0xA5; }},
    };
    // The list must name all parameter IDs but one. A field added to the record and the table
    // without a row here fails this count before any offset is checked.
    ASSERT_EQ(std::size(Fields), static_cast<size_t>(VorlekParameterCount - 1));
    for (const TField& F : Fields) {
        TeeSetupVorlek32 S;
        // Zeroing the record first means 0xA5 can appear only where Mark put it. indexOf then
        // finds the field's first byte rather than a leftover value that happens to match.
        std::memset(&S, 0, sizeof S);
        F.Mark(S);
        const QByteArray Bytes = SetupSectionToBytes(S);
        // Example: the Min_Throttle row marks only the low byte, so the first 0xA5 must be at 8,
        // the same position where the next test finds the word's low byte.
        EXPECT_EQ(Bytes.indexOf('\xA5'), GetParameterOffset(F.ID)) << int(F.ID);
    }
}

// Words are written through SetValue and read through Value, and the raw bytes are checked at
// fixed offsets, so a byte-order mistake shows up in the bytes and not only in the round trip.
TEST(SetupSection, WordsAreLittleEndianAndBytesRoundTrip) {
    TeeSetupVorlek32 S = UnsetSetupSection();
    // A section that was never set is 192 bytes of 0xFF, which is the size every later slice and
    // the erased-section test depend on.
    EXPECT_EQ(SetupSectionToBytes(S), QByteArray(192, '\xFF'));
    S.Eep_Pgm_Beacon_Delay.SetValue(0x0E10);  // 3600 s
    S.Eep_Pgm_Min_Throttle.SetValue(1040);
    const QByteArray Bytes = SetupSectionToBytes(S);
    // 3600 is 0x0E10, so 0x10 comes first at byte 22 and 0x0E at byte 23. 1040 is 0x0410, so bytes
    // 8 and 9 hold 0x10 and then 0x04.
    EXPECT_EQ(Bytes.mid(22, 2), QByteArray("\x10\x0E", 2));
    EXPECT_EQ(Bytes.mid(8, 2), QByteArray("\x10\x04", 2));
    // The 64 extra bytes appended after the section must be ignored, because reading takes only
    // the record's own size from the front of the data.
    const TeeSetupVorlek32 Back = SetupSectionFromBytes(Bytes + QByteArray(64, 'x'));
    EXPECT_EQ(Back.Eep_Pgm_Beacon_Delay.Value(), 3600);
    EXPECT_EQ(Back.Eep_Pgm_Min_Throttle.Value(), 1040);
    EXPECT_EQ(SetupSectionToBytes(Back), Bytes);
}

// The enum values are fixed at 0 to 9. Read holds only for the first two and recognised only for
// the first four, so inserting or moving a status breaks these predicates together.
TEST(SetupSection, StatusOrderSeparatesReadRecognisedAndFailed) {
    const std::tuple<TSetupStatus, int, bool, bool> Cases[] = {
        {_SetupReadSuccess, 0, true, true},          {_SetupAlternateKey, 1, true, true},
        {_SetupUnsupportedRevision, 2, false, true}, {_SetupMCUid_Error, 3, false, true},
        {_SetupReadFailed, 4, false, false},         {_SetupErased, 5, false, false},
        {_SetupSectionTooSmall, 6, false, false},    {_SetupKeyMissing, 7, false, false},
        {_SetupKeyWrong, 8, false, false},           {_SetupNotRead, 9, false, false},
    };
    for (const auto& [Status, Value, Read, Recognised] : Cases) {
        EXPECT_EQ(static_cast<int>(Status), Value);
        EXPECT_EQ(IsSetupRead(Status), Read) << Value;
        EXPECT_EQ(IsSetupRecognised(Status), Recognised) << Value;
    }
}

}  // namespace
