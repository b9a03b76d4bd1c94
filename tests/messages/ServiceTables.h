// The method tables of the services whose stubs this repository generates,
// as the instrument protocol fixes them: declaration order (the index a stub
// takes a method by), method name (what goes on the wire), request and
// response types, and whether the system has a blocking stub method for it.
//
// X(service, file stem, index, method, request, response, form) per method.
#pragma once

// Each row gives the seven columns in order; the index column must equal the row's position from
// 0, since the schema test fetches the method by that index. IdentifyServer takes
// ClientIdentifyServerRequest and Quit takes ServerQuitRequest, so method names need not match
// message stems. Quit is the only row here with form none.
#define LF_METHODS_ClientService(X) \
  X(ClientService, ClientMessages, 0, IdentifyServer, ClientIdentifyServerRequest, ClientIdentifyServerResponse, blocking) \
  X(ClientService, ClientMessages, 1, Add, ClientAddRequest, ClientAddResponse, blocking) \
  X(ClientService, ClientMessages, 2, Remove, ClientRemoveRequest, ClientRemoveResponse, blocking) \
  X(ClientService, ClientMessages, 3, SetDateTime, SetDateTimeRequest, SetDateTimeResponse, blocking) \
  X(ClientService, ClientMessages, 4, Quit, ServerQuitRequest, ServerQuitResponse, none) \
  X(ClientService, ClientMessages, 5, Checkpoint, CheckpointRequest, CheckpointResponse, blocking)

// Three methods, indices 0 to 2, all blocking, each named after its own message pair; the file
// test expects EventMessages.proto to hold 6 top-level messages, two per row.
#define LF_METHODS_EventService(X) \
  X(EventService, EventMessages, 0, NoteOn, NoteOnRequest, NoteOnResponse, blocking) \
  X(EventService, EventMessages, 1, NoteOff, NoteOffRequest, NoteOffResponse, blocking) \
  X(EventService, EventMessages, 2, RawMidiMessage, RawMidiMessageRequest, RawMidiMessageResponse, blocking)

// Nine methods, indices 0 to 8, all blocking, each named after its own message pair; the file test
// expects 18 top-level messages. A row added here without its proto method fails the declaration
// test's index check.
#define LF_METHODS_FileSystemService(X) \
  X(FileSystemService, FileSystemMessages, 0, GetExternalRootPath, GetExternalRootPathRequest, GetExternalRootPathResponse, blocking) \
  X(FileSystemService, FileSystemMessages, 1, GetFileList, GetFileListRequest, GetFileListResponse, blocking) \
  X(FileSystemService, FileSystemMessages, 2, Synchronize, SynchronizeRequest, SynchronizeResponse, blocking) \
  X(FileSystemService, FileSystemMessages, 3, WriteGlobalSettings, WriteGlobalSettingsRequest, WriteGlobalSettingsResponse, blocking) \
  X(FileSystemService, FileSystemMessages, 4, WriteFile, WriteFileRequest, WriteFileResponse, blocking) \
  X(FileSystemService, FileSystemMessages, 5, DeleteFile, DeleteFileRequest, DeleteFileResponse, blocking) \
  X(FileSystemService, FileSystemMessages, 6, StartSystemUpdate, StartSystemUpdateRequest, StartSystemUpdateResponse, blocking) \
  X(FileSystemService, FileSystemMessages, 7, GetCalibrationData, GetCalibrationDataRequest, GetCalibrationDataResponse, blocking) \
  X(FileSystemService, FileSystemMessages, 8, SetCalibrationData, SetCalibrationDataRequest, SetCalibrationDataResponse, blocking)

// ClearFutureTransactions is index 5 and SetDirty index 6, while UndoMessages.proto declares the
// SetDirty messages first, so these indices follow the service, not the message order. SetDirty is
// the only row here with form none.
#define LF_METHODS_UndoService(X) \
  X(UndoService, UndoMessages, 0, ClearUndoHistory, ClearUndoHistoryRequest, ClearUndoHistoryResponse, blocking) \
  X(UndoService, UndoMessages, 1, GetStatus, GetStatusRequest, GetStatusResponse, blocking) \
  X(UndoService, UndoMessages, 2, BeginNewTransaction, BeginNewTransactionRequest, BeginNewTransactionResponse, blocking) \
  X(UndoService, UndoMessages, 3, Undo, UndoRequest, UndoResponse, blocking) \
  X(UndoService, UndoMessages, 4, Redo, RedoRequest, RedoResponse, blocking) \
  X(UndoService, UndoMessages, 5, ClearFutureTransactions, ClearFutureTransactionsRequest, ClearFutureTransactionsResponse, blocking) \
  X(UndoService, UndoMessages, 6, SetDirty, SetDirtyRequest, SetDirtyResponse, none)

// 35 rows, indices 0 to 34, the count the declaration test pins for ObjectService. GetChildObject,
// DeleteChildObject, RearrangeChildObject, CreateChildObject and CanCreateChildObject use the
// GetChild, DeleteChild, RearrangeChild, CreateChild and CanCreateChild messages. Row order
// differs from message order in the file: IsEnabled is index 2 here, but its messages sit near the
// end.
#define LF_METHODS_ObjectService(X) \
  X(ObjectService, ObjectMessages, 0, GetID, GetIDRequest, GetIDResponse, blocking) \
  X(ObjectService, ObjectMessages, 1, GetName, GetNameRequest, GetNameResponse, none) \
  X(ObjectService, ObjectMessages, 2, IsEnabled, IsEnabledRequest, IsEnabledResponse, none) \
  X(ObjectService, ObjectMessages, 3, GetFullPath, GetFullPathRequest, GetFullPathResponse, none) \
  X(ObjectService, ObjectMessages, 4, GetDigest, GetDigestRequest, GetDigestResponse, blocking) \
  X(ObjectService, ObjectMessages, 5, GetMultipleDigests, GetMultipleDigestsRequest, GetMultipleDigestsResponse, none) \
  X(ObjectService, ObjectMessages, 6, GetNumChildren, GetNumChildrenRequest, GetNumChildrenResponse, none) \
  X(ObjectService, ObjectMessages, 7, GetChildObject, GetChildRequest, GetChildResponse, none) \
  X(ObjectService, ObjectMessages, 8, HasDynamicChildren, HasDynamicChildrenRequest, HasDynamicChildrenResponse, blocking) \
  X(ObjectService, ObjectMessages, 9, DeleteChildObject, DeleteChildRequest, DeleteChildResponse, blocking) \
  X(ObjectService, ObjectMessages, 10, RearrangeChildObject, RearrangeChildRequest, RearrangeChildResponse, blocking) \
  X(ObjectService, ObjectMessages, 11, CreateChildObject, CreateChildRequest, CreateChildResponse, blocking) \
  X(ObjectService, ObjectMessages, 12, CanCreateChildObject, CanCreateChildRequest, CanCreateChildResponse, blocking) \
  X(ObjectService, ObjectMessages, 13, CanCreateType, CanCreateTypeRequest, CanCreateTypeResponse, blocking) \
  X(ObjectService, ObjectMessages, 14, HasValue, HasValueRequest, HasValueResponse, none) \
  X(ObjectService, ObjectMessages, 15, GetParameterDescriptor, GetParameterDescriptorRequest, GetParameterDescriptorResponse, none) \
  X(ObjectService, ObjectMessages, 16, GetValue, GetValueRequest, GetValueResponse, none) \
  X(ObjectService, ObjectMessages, 17, SetValue, SetValueRequest, SetValueResponse, blocking) \
  X(ObjectService, ObjectMessages, 18, SetValueByRelativeSteps, SetValueByRelativeStepsRequest, SetValueByRelativeStepsResponse, blocking) \
  X(ObjectService, ObjectMessages, 19, SuggestValue, SuggestValueRequest, SuggestValueResponse, blocking) \
  X(ObjectService, ObjectMessages, 20, SetObjectInfo, SetObjectInfoRequest, SetObjectInfoResponse, blocking) \
  X(ObjectService, ObjectMessages, 21, WriteToFile, WriteToFileRequest, WriteToFileResponse, none) \
  X(ObjectService, ObjectMessages, 22, ReadFromFile, ReadFromFileRequest, ReadFromFileResponse, none) \
  X(ObjectService, ObjectMessages, 23, WriteToBuffer, WriteToBufferRequest, WriteToBufferResponse, blocking) \
  X(ObjectService, ObjectMessages, 24, ReadFromBuffer, ReadFromBufferRequest, ReadFromBufferResponse, blocking) \
  X(ObjectService, ObjectMessages, 25, WriteToDatabase, WriteToDatabaseRequest, WriteToDatabaseResponse, blocking) \
  X(ObjectService, ObjectMessages, 26, CopyFromDatabase, CopyFromDatabaseRequest, CopyFromDatabaseResponse, blocking) \
  X(ObjectService, ObjectMessages, 27, HasDefaultSettings, HasDefaultSettingsRequest, HasDefaultSettingsResponse, blocking) \
  X(ObjectService, ObjectMessages, 28, WriteAsDefaults, WriteAsDefaultsRequest, WriteAsDefaultsResponse, blocking) \
  X(ObjectService, ObjectMessages, 29, RecallDefaultSettings, RecallDefaultSettingsRequest, RecallDefaultSettingsResponse, blocking) \
  X(ObjectService, ObjectMessages, 30, GetProgramFromPool, GetProgramFromPoolRequest, GetProgramFromPoolResponse, none) \
  X(ObjectService, ObjectMessages, 31, GetPerformanceFromPool, GetPerformanceFromPoolRequest, GetPerformanceFromPoolResponse, none) \
  X(ObjectService, ObjectMessages, 32, DebugString, DebugStringRequest, DebugStringResponse, blocking) \
  X(ObjectService, ObjectMessages, 33, CollectModulationTargets, CollectModulationTargetsRequest, CollectModulationTargetsResponse, blocking) \
  X(ObjectService, ObjectMessages, 34, GetPatchWaveSequenceLaneStatus, GetPatchWaveSequenceLaneStatusRequest, GetPatchWaveSequenceLaneStatusResponse, blocking)

// 11 rows, indices 0 to 10. GetDigest takes GetParameterDescriptorDigestRequest because
// ObjectService already has a GetDigestRequest, and one package cannot hold two messages of one
// name. The file declares 13 pairs, so GetMaxTextLength and GetUnitText appear in no row, and
// GetValueGroup is index 8 though its pair is fourth in the file.
#define LF_METHODS_ParameterDescriptorService(X) \
  X(ParameterDescriptorService, ParameterDescriptorMessages, 0, GetDigest, GetParameterDescriptorDigestRequest, GetParameterDescriptorDigestResponse, blocking) \
  X(ParameterDescriptorService, ParameterDescriptorMessages, 1, GetMultipleDigests, GetParameterDescriptorMultipleDigestsRequest, GetParameterDescriptorMultipleDigestsResponse, blocking) \
  X(ParameterDescriptorService, ParameterDescriptorMessages, 2, IsValidValue, IsValidValueRequest, IsValidValueResponse, blocking) \
  X(ParameterDescriptorService, ParameterDescriptorMessages, 3, ClipValue, ClipValueRequest, ClipValueResponse, none) \
  X(ParameterDescriptorService, ParameterDescriptorMessages, 4, ConvertValueToText, ConvertValueToTextRequest, ConvertValueToTextResponse, blocking) \
  X(ParameterDescriptorService, ParameterDescriptorMessages, 5, ConvertTextToValue, ConvertTextToValueRequest, ConvertTextToValueResponse, blocking) \
  X(ParameterDescriptorService, ParameterDescriptorMessages, 6, IsAssociatedLeafObject, IsAssociatedLeafObjectRequest, IsAssociatedLeafObjectResponse, blocking) \
  X(ParameterDescriptorService, ParameterDescriptorMessages, 7, GetModulationSourceObject, GetModulationSourceObjectRequest, GetModulationSourceObjectResponse, blocking) \
  X(ParameterDescriptorService, ParameterDescriptorMessages, 8, GetValueGroup, GetValueGroupRequest, GetValueGroupResponse, blocking) \
  X(ParameterDescriptorService, ParameterDescriptorMessages, 9, ConvertValueToStorage, ConvertValueToStorageRequest, ConvertValueToStorageResponse, blocking) \
  X(ParameterDescriptorService, ParameterDescriptorMessages, 10, ConvertValueFromStorage, ConvertValueFromStorageRequest, ConvertValueFromStorageResponse, blocking)

// Expands every table with the same X, giving 6 + 3 + 9 + 7 + 35 + 11 = 71 rows in this service
// order. X must take all seven arguments even when it ignores some, as the schema test's row macro
// ignores form.
#define LF_METHODS_ALL(X) \
  LF_METHODS_ClientService(X) \
  LF_METHODS_EventService(X) \
  LF_METHODS_FileSystemService(X) \
  LF_METHODS_UndoService(X) \
  LF_METHODS_ObjectService(X) \
  LF_METHODS_ParameterDescriptorService(X)
