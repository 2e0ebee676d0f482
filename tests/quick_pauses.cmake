# Test cases that run with KX7L_WAIT_SCALE set (common/wait_ms.h): every WaitMs of the programs they
# run, in-process or as children, lasts KX7L_QUICK_PAUSE_SCALE of its time. Their time goes to the
# pauses that pace real modules: 20 ms after every unanswered address of a walked /24 (two attempts
# each, so 10 s a segment), 120 ms per pass of the locked search, 80 ms per poll of an unanswered
# ISP chunk, the 3 s window of a UDP search. None of them checks how long a pause lasts; what they
# check (the table, the texts, the records written, the exit status) does not depend on it.
# Connect and reply deadlines are clock time and stay as they are.
#
# A case belongs here only when it measures no time and races no timer against the pauses: the
# GUI cases that look at the window between two addresses, the cases with late replies and stop
# signals, and the namespace cases with a thousand paced replies stay at full length.
set(KX7L_QUICK_PAUSE_SCALE 0.2)
set(KX7L_QUICK_PAUSE_TESTS
  # the locked search: 256 passes, 120 ms each
  "^SubnetSearch[.]LockedProbesTheSameAddress256Times$"
  # walks of whole /24 segments, one address at a time
  "^SubnetSearch[.]ATypedSegmentFindsExactlyTheVirtualModulesInAddressOrder$"
  "^ParallelSearch[.]GivesTheSameTableOutcomeAndSummaryAsTheWalk$"
  "^CliSearch[.]FindsExactlyTheVirtualModulesOfTheSegmentInAddressOrder$"
  "^CliSearch[.]TheRetriesOfAnAddressAreLimitedAndTheLastLineSaysSo$"
  "^CliSearch[.]ModulesThatAnswerButAreNotListedAreNamedOnStderrAndTheExitStatusIsOne$"
  "^CliParallel[.]SearchOfTwoSegmentsGivesTheSameTableFastAsOneAddressAtATime$"
  "^CliArgumentFit[.]AddressesWithLeadingZerosAreReadAsDecimal$"
  "^CliTerminalText[.]AModuleNameFullOfControlSequencesPrintsVisiblyEscaped$"
  "^CliRecordSecrets[.]NoCommandPrintsTheCredentialFieldUnlessAskedTo$"
  "^FleetCommands[.]SnapshotPlanApplyAcrossTwoSegmentsWithASwap$"
  # an ISP chunk the module never confirms: 200 polls, 80 ms apart
  "^CliIsp[.]AChunkTheModuleNeverConfirmsMakesTheDownloadFail$"
  # UDP searches and writes: a 3 s window each
  "^CliWriteUdp[.]"
  "^FleetCommands[.]ModulesFoundByUdpAreWrittenByPacketsAndReadBack$"
)
