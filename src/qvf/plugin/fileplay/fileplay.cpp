#include "qvf/plugin/fileplay/fileplay.h"

CFileplay::CFileplay() {}

CFileplay::~CFileplay() {}

int CFileplay::OnTimeOut() { return 0; }

void CFileplay::AddMapMediaItem(CMediaItem *item) { ReleaseMediaItem(item); }
