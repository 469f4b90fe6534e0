/*
 * Gives the project record defaulted construction and destruction; its creator fills its fields.
 */
#include "fileitemdata.h"

FileItemData::FileItemData() = default;

FileItemData::~FileItemData() = default;
