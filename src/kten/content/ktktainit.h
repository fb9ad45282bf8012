#pragma once
// Finds the content containers of a course and builds its content set.
#include <memory>
#include <string>

#include "kten/content/ktkta.h"

// basePath stands for the program's own path: "/srv/courses/lesson" (or
// ".../lesson.exe") looks for lesson.kta and lesson.x01 .. lesson.x99 beside
// it, as archive files; a path containing ".img/" (or ".img\") also looks for
// directories of those names beside the part before ".img". When both layouts
// exist the user is asked (choice box "Confirm"). Without a ".kta" main
// container the set is empty. A broken archive aborts the build with its error.
std::unique_ptr<TKtMultiKta> BuildContentSet(const std::string& basePath);

// True for ".kta" and ".x01" .. ".x99" (the extension given lower-cased).
bool KtAcceptedContainerExt(const std::string& lowerExt);
