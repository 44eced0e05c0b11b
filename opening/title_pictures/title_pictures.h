#pragma once

void ShowTitlePictures();
