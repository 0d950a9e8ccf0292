// The controls of the main window, by the identifiers the presenter and every View share.
#pragma once

namespace praxor::control {

inline constexpr int kExit = 1;                 // Exit button (ends the window like OK)
inline constexpr int kLoadFile = 1000;          // "Load File" (ISP tool)
inline constexpr int kUpdate = 1002;            // Update button
inline constexpr int kIspDevice = 1004;         // radio "ISP device"
inline constexpr int kCustomerDevice = 1005;    // radio "Customer device"
inline constexpr int kVidEdit = 1006;           // VID, 4 hexadecimal digits
inline constexpr int kPidEdit = 1007;           // PID, 4 hexadecimal digits
inline constexpr int kProgressBar = 1008;       // 0..100
inline constexpr int kLogList = 1009;           // start and outcome lines
inline constexpr int kOperationLabel = 1010;    // "Chip Erasing", "Programming", ...
inline constexpr int kDeviceInfoButton = 1011;  // device-info refresh
inline constexpr int kSecondUpdate = 1012;      // second Update button (never shown)
inline constexpr int kPasswordEdit = 1017;      // ISP password, 8 digits
inline constexpr int kEnableEncryption = 1021;  // "Enable Encryption"
inline constexpr int kVersionLabel = 1023;      // "Version %d.%d.%d.%d"
inline constexpr int kPasswordCaption = 1024;
inline constexpr int kVidCaption = 1025;
inline constexpr int kPidCaption = 1026;
inline constexpr int kChipNameCaption = 1027;
inline constexpr int kChecksumCaption = 1028;
inline constexpr int kBuildTimeCaption = 1029;
inline constexpr int kEnableRollingCode = 1039;  // check box
inline constexpr int kSetRollingCode = 1040;     // opens the rolling-code editor
inline constexpr int kCodeSecurity0 = 1042;      // radios CS0..CS3 are 1042..1045
inline constexpr int kCodeSecurity3 = 1045;
inline constexpr int kCodeSecurityGroup = 1046;
inline constexpr int kDeviceVidText = 1063;
inline constexpr int kDevicePidText = 1064;
inline constexpr int kDeviceValueText = 1065;
inline constexpr int kDeviceVidCaption = 1066;
inline constexpr int kDevicePidCaption = 1067;
inline constexpr int kDeviceValueCaption = 1068;
inline constexpr int kTitleLabel = 1069;
inline constexpr int kStatusLabel = 1070;
inline constexpr int kWarningLabel = 1071;
inline constexpr int kSpare1 = 1072;
inline constexpr int kSecondWarningLabel = 1073;
inline constexpr int kSpare2 = 1074;
inline constexpr int kCurrentVersionLabel = 1075;
inline constexpr int kNewVersionLabel = 1076;
inline constexpr int kNoticeLabel = 1077;
inline constexpr int kProgressLabel = 1078;
inline constexpr int kCountryLabel = 1079;

}  // namespace praxor::control
