#include "CProfileManager.h"

#include <new>

#include "TextUtil.h"

int CProfileManager::LoadProfile(const std::string& name, Profile* profile) {
    if (name.empty() || !profile) return 0;

    *profile = Profile();
    auto found = m_profileFiles.find(name);
    profile->path = found == m_profileFiles.end() ? std::string() : found->second;
    profile->name = name;

    CIniReader reader;
    reader.SetPath(profile->path);
    reader.ReadSection("Main", &profile->mainValues);
    reader.ReadSection("Parameter", &profile->parameterValues);

    profile->mainValues.Lookup("SName", profile->shortName);
    profile->mainValues.Lookup("Format", profile->format);
    profile->mainValues.Lookup("ExtName", profile->extName);
    profile->mainValues.Lookup("MediaType", profile->mediaType);
    const std::string* qaLevel = profile->mainValues.Find("QALevel");
    profile->qaLevel = qaLevel ? textutil::ParseInt(*qaLevel) : -1;

    try {
        profile->parameters.reserve(profile->parameterValues.size());
        // The lines in file order, so that records of equal order come out
        // the same way every time.
        for (const auto& [key, text] : profile->parameterValues) {
            auto record = std::make_unique<ProfileParameter>();
            std::string value = text;
            if (!ParseParameterLine(key, value, record.get())) continue;
            switch (record->category) {
            case CATEGORY_VIDEO: ++profile->videoCount; break;
            case CATEGORY_AUDIO: ++profile->audioCount; break;
            default: ++profile->generalCount; break;
            }
            ++profile->parameterCount;
            profile->parameters.push_back(std::move(record));
        }
    } catch (const std::bad_alloc&) {
        profile->parameters.clear();
        profile->videoCount = profile->audioCount = profile->generalCount = 0;
        profile->parameterCount = 0;
        return 0;
    }

    // Display order: each record goes in front of the first one whose order
    // is not smaller, so records of equal order stand in reverse reading order.
    ProfileParameter* head = nullptr;
    for (const auto& record : profile->parameters) {
        ProfileParameter** link = &head;
        while (*link && (*link)->order < record->order) link = &(*link)->next;
        record->next = *link;
        *link = record.get();
    }
    profile->firstParameter = head;
    return 1;
}
