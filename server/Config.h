// What the server shares with the client through the operator settings file (an INI file with
// top-level keys), with the shipped example values as defaults.
#pragma once

#include <string>

struct SharedSettings {
    std::string netKey = "6f1c2b7e-93d4-4a58-b0e2-7c9d1a3f5e84";
    std::string formatPassPhrase = "Fm7kQ2x";
    std::string storageNamespace = "http://storage.webservice.imaging.example.com";
    std::string generalNamespace = "http://general.webservice.imaging.example.com";
    // Namespace of the response wrappers: the text of the web service's built-in default address.
    std::string implNamespace = "http://localhost:8080/axis/services/StorageWebService";

    // Reads the keys present in FILE over the defaults; false (with a reason) when the file
    // cannot be read.
    bool load(const std::string &file, std::string &error);
};
