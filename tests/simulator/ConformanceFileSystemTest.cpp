// Conformance cases of the file-system service.

#include "ConformanceFixture.h"

namespace conformance {

std::vector<MethodCase> FileSystemCases() {
  // Lists a folder recursively and flattens the tree to text. A file gives "name ", and a folder
  // gives "name/(" followed by its children and then ") ". For example, folder a holding b.txt and
  // a folder c with d.bin gives "b.txt c/(d.bin ) ".
  auto list = [](Conformance& t, const std::string& folder) {
    MP::GetFileListRequest q;
    q.set_folder_path(folder);
    q.set_recurse_directories(true);
    MP::GetFileListResponse r;
    t.files->GetFileList(q, &r, kDeadline);
    std::string text;
    // walk is a std::function captured by reference so that the lambda can call itself on child
    // nodes.
    std::function<void(const google::protobuf::RepeatedPtrField<MP::GetFileListResponse::FileNode>&)> walk =
        [&](const auto& nodes) {
          for (const auto& n : nodes) {
            text += n.name() + (n.is_folder() ? "/(" : " ");
            walk(n.child_node());
            text += n.is_folder() ? ") " : "";
          }
        };
    walk(r.file_node());
    return text;
  };
  // Turns a call that returns a result code into an act that expects RESULT_OK and no notices.
  auto empty = [](auto call) {
    return [call](Conformance& t) {
      EXPECT_EQ(call(t), MP::RESULT_OK);
      return Notices{};
    };
  };
  return {
      {"FileSystemService.GetExternalRootPath", nullptr,
       [](Conformance& t) {
         MP::GetExternalRootPathResponse r;
         t.files->GetExternalRootPath(MP::GetExternalRootPathRequest(), &r, kDeadline);
         EXPECT_EQ(r.root_path(), "/media/usb");
         return Notices{};
       }},
      {"FileSystemService.GetFileList",
       [](Conformance& t) {
         // The arrange step writes the files through the service beforehand, so their notices are
         // not counted against GetFileList.
         t.WriteFile("/media/usb/a/b.txt", "b");
         t.WriteFile("/media/usb/a/c/d.bin", "d");
       },
       [list](Conformance& t) {
         EXPECT_EQ(list(t, "/media/usb/a"), "b.txt c/(d.bin ) ");
         return Notices{};
       }},
      {"FileSystemService.Synchronize", nullptr, empty([](Conformance& t) {
         MP::SynchronizeResponse r;
         t.files->Synchronize(MP::SynchronizeRequest(), &r, kDeadline);
         return r.result();
       })},
      {"FileSystemService.WriteGlobalSettings", nullptr, empty([](Conformance& t) {
         MP::WriteGlobalSettingsResponse r;
         t.files->WriteGlobalSettings(MP::WriteGlobalSettingsRequest(), &r, kDeadline);
         return r.result();
       })},
      {"FileSystemService.WriteFile", nullptr,
       [list](Conformance& t) {
         t.WriteFile("/media/usb/x.bin", "abc");
         t.WriteFile("/media/usb/x.bin", "def", 3); // appends at its offset
         MP::WriteFileRequest q;
         q.set_file_path("/media/usb/y.bin");
         q.set_file_offset_bytes(~0ull); // no file is that large
         q.set_buffer("z");
         MP::WriteFileResponse r;
         t.files->WriteFile(q, &r, kDeadline);
         // The out-of-range write is refused and y.bin is not created, so the listing below holds
         // only x.bin.
         EXPECT_EQ(r.result(), MP::RESULT_WRONG_PARAMETER);
         EXPECT_EQ(list(t, "/media/usb"), "x.bin ");
         return Notices{};
       }},
      {"FileSystemService.DeleteFile", [](Conformance& t) { t.WriteFile("/media/usb/gone.txt", "x"); },
       [list](Conformance& t) {
         MP::DeleteFileRequest q;
         q.set_file_path("/media/usb/gone.txt");
         MP::DeleteFileResponse first, second;
         t.files->DeleteFile(q, &first, kDeadline);
         t.files->DeleteFile(q, &second, kDeadline);
         EXPECT_EQ(first.result(), MP::RESULT_OK);
         // The second delete finds nothing to delete, and the folder ends up empty.
         EXPECT_EQ(second.result(), MP::RESULT_NO_OBJECT);
         EXPECT_EQ(list(t, "/media/usb"), "");
         return Notices{};
       }},
      {"FileSystemService.StartSystemUpdate", nullptr,
       [](Conformance& t) {
         MP::StartSystemUpdateRequest q;
         q.set_updater_path("/media/usb/update.bin");
         MP::StartSystemUpdateResponse missing, started;
         // The updater file must exist. The call is refused with RESULT_NO_OBJECT before the file
         // is written and starts once it is.
         t.files->StartSystemUpdate(q, &missing, kDeadline);
         EXPECT_EQ(missing.result(), MP::RESULT_NO_OBJECT);
         t.WriteFile(q.updater_path(), "image");
         t.files->StartSystemUpdate(q, &started, kDeadline);
         EXPECT_EQ(started.result(), MP::RESULT_OK);
         EXPECT_EQ(started.result_string(), "Update started");
         return Notices{};
       }},
      {"FileSystemService.GetCalibrationData", nullptr,
       [](Conformance& t) {
         MP::GetCalibrationDataResponse r;
         t.files->GetCalibrationData(MP::GetCalibrationDataRequest(), &r, kDeadline);
         EXPECT_EQ(r.calibration_data().size(), 256u);
         // The reply must be 256 bytes long and match what the simulator holds.
         EXPECT_EQ(r.calibration_data(), t.Sim().CalibrationData());
         return Notices{};
       }},
      {"FileSystemService.SetCalibrationData", nullptr,
       [](Conformance& t) {
         MP::SetCalibrationDataRequest q;
         // The explicit length keeps the leading zero byte, which a C string would end at. The
         // value read back must match exactly.
         q.set_calibration_data(std::string("\0\xff\x01\x80", 4)); // byte exact, zeros included
         MP::SetCalibrationDataResponse r;
         t.files->SetCalibrationData(q, &r, kDeadline);
         MP::GetCalibrationDataResponse back;
         t.files->GetCalibrationData(MP::GetCalibrationDataRequest(), &back, kDeadline);
         EXPECT_EQ(back.calibration_data(), q.calibration_data());
         return Notices{};
       }},
  };
}

} // namespace conformance
