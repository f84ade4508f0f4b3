#pragma once
// The kinds of recoverable data, as every part of the program numbers them,
// and the cloud library's own numbering of the same kinds.
//
// Both stay plain (unscoped) enums on purpose: the ids travel through
// QSet<int>, signals, settings and tree-item data as ints, and a value read
// back from any of those must compare with the names without casts. The
// prefixes keep the names out of each other's way in the global scope.

#include <array>
#include <cstddef>

enum DataTypeId : int {
    DT_Overview = -1,          // the overview row of the category tree
    DT_Group = -2,             // a group row of the category tree
    DT_CameraRoll = 0,
    DT_PhotoStream = 1,
    DT_PhotoLibrary = 2,
    DT_AppPhotos = 3,
    DT_AppVideos = 4,
    DT_AppAudio = 5,
    DT_Message = 6,
    DT_MessageAttachment = 7,
    DT_Contact = 8,
    DT_CallHistory = 9,
    DT_Voicemail = 10,
    DT_WhatsApp = 11,
    DT_WhatsAppAttachment = 12,
    DT_Note = 13,
    DT_Calendar = 14,
    DT_Reminder = 15,
    DT_VoiceMemo = 16,
    DT_SafariBookmark = 17,
    DT_SafariHistory = 18,
    DT_AppDocument = 19,
    DT_Count = 20,             // loops over every kind run over [0, DT_Count)
};

// Display groups of the category tree: media, messages & contacts, memos & others.
enum DataTypeGroup : int { DG_Media = 0, DG_MessagesContacts = 1, DG_MemosOthers = 2, DG_Count = 3 };

inline constexpr bool isDataTypeId(int id) { return id >= 0 && id < DT_Count; }

inline constexpr int dataTypeGroup(int id)
{
    return id < 0 ? -1 : id <= DT_AppAudio ? DG_Media : id <= DT_WhatsAppAttachment ? DG_MessagesContacts
         : id < DT_Count ? DG_MemosOthers : -1;
}

// The kinds whose items are files (shown as thumbnails, exported as files).
inline constexpr bool isFileDataType(int id)
{
    return (id >= DT_CameraRoll && id <= DT_AppAudio) || id == DT_MessageAttachment
        || id == DT_WhatsAppAttachment || id == DT_AppDocument;
}

// The kinds with apps as their folders (shown app by app).
inline constexpr bool isAppDataType(int id)
{
    return id == DT_AppPhotos || id == DT_AppVideos || id == DT_AppAudio || id == DT_AppDocument;
}

enum CloudDataType : int {
    CDT_CameraRoll = 0,
    CDT_Photos = 1,           // photo stream and photo library are one cloud kind
    CDT_AppPhotos = 2,
    CDT_AppVideos = 3,
    CDT_AppAudio = 4,
    CDT_Message = 5,
    CDT_MessageAttachment = 6,
    CDT_Contact = 7,
    CDT_CallHistory = 8,
    CDT_Voicemail = 9,
    CDT_Note = 10,
    CDT_Calendar = 11,
    CDT_Reminder = 12,
    CDT_VoiceMemo = 13,
    CDT_SafariBookmark = 14,
    CDT_AppDocument = 15,
    CDT_WhatsApp = 16,
    CDT_WhatsAppAttachment = 17,
    CDT_SafariHistory = 18,
    CDT_Count = 19,
};

// The one table between the two numberings, indexed by DataTypeId.
inline constexpr std::array<int, DT_Count> kCloudTypeOfDataType = {
    CDT_CameraRoll, CDT_Photos, CDT_Photos, CDT_AppPhotos, CDT_AppVideos, CDT_AppAudio,
    CDT_Message, CDT_MessageAttachment, CDT_Contact, CDT_CallHistory, CDT_Voicemail,
    CDT_WhatsApp, CDT_WhatsAppAttachment, CDT_Note, CDT_Calendar, CDT_Reminder,
    CDT_VoiceMemo, CDT_SafariBookmark, CDT_SafariHistory, CDT_AppDocument};

// The cloud kind of a data kind; -1 for an id outside 0..19.
inline constexpr int cloudTypeOfDataType(int id)
{
    return isDataTypeId(id) ? kCloudTypeOfDataType[std::size_t(id)] : -1;
}

// The data kind of a cloud kind (the photo library for the shared photo
// kind, as the cloud downloads it there); -1 for an unknown code.
inline constexpr int dataTypeOfCloudType(int cloud)
{
    constexpr std::array<int, CDT_Count> table = {
        DT_CameraRoll, DT_PhotoLibrary, DT_AppPhotos, DT_AppVideos, DT_AppAudio, DT_Message,
        DT_MessageAttachment, DT_Contact, DT_CallHistory, DT_Voicemail, DT_Note, DT_Calendar,
        DT_Reminder, DT_VoiceMemo, DT_SafariBookmark, DT_AppDocument, DT_WhatsApp,
        DT_WhatsAppAttachment, DT_SafariHistory};
    return cloud >= 0 && cloud < CDT_Count ? table[std::size_t(cloud)] : -1;
}
