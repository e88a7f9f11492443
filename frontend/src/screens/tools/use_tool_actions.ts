import { createContext, useCallback, useContext, useEffect, useRef, useState } from 'react';
import { call, errorText } from '../../bridge';
import { stamp, restartNote, type CardFacts } from '../../lib/card_state';
import { isConfigured } from '../../lib/connection_test';
import { configureAllMessage, configuredMessage, modelForTool } from '../../lib/tool_card';
import type { AppConfigStatus, ConnectionTestResult, GatewayState } from '../../types';
import { useStable } from '../../page/use_stable';

// The tools screen's own state and flows. The state lives in the root view,
// so a configure that is still running when the user switches tabs lands on
// the list all the same.
export interface ToolActions {
  configuringId: string;
  restartingId: string;
  configureAllBusy: boolean;
  restartAfterConfigure: boolean;
  setRestartAfterConfigure(value: boolean): void;
  // `model`: a model the user chose for the tool; it stays the tool's model
  // for later configures of this run.
  configureOne(id: string, model?: string): Promise<void>;
  configureAll(): Promise<void>;
  restart(id: string, name: string): Promise<void>;
  chooseConfigFile(id: string): Promise<void>;
  // "检测": the latest result per tool, the tools whose test runs, and the
  // progress of "全部检测".
  testingIds: string[];
  testAllProgress: { done: number; total: number } | null;
  // "hidden": not shown at all; "shown"; "seen": seen in this run, its
  // place kept empty.
  costNoteState: CostNoteState;
  testOne(id: string): Promise<void>;
  testAll(): Promise<void>;
  // An undo's answer: like a configure's, it makes the old test result go.
  noteWritten(fresh: AppConfigStatus): void;
  // The background gateway of Claude Desktop, read again on request (the
  // tools screen does so every few seconds while it shows).
  gateway: GatewayState | null;
  refreshGateway(): Promise<void>;
  setGateway(state: GatewayState): void;
  // What a card shows comes from these facts (lib/card_state).
  factsOf(tool: AppConfigStatus, accountMode: boolean): CardFacts;
}

export type CostNoteState = 'hidden' | 'shown' | 'seen';

interface Needs {
  selectedKey: string;
  tools: AppConfigStatus[];
  setTools(update: (tools: AppConfigStatus[]) => AppConfigStatus[]): void;
  toast(text: string): void;
}

function replaceEntry(tools: AppConfigStatus[], fresh: AppConfigStatus): AppConfigStatus[] {
  return tools.map((tool) => (tool.id === fresh.id ? fresh : tool));
}

export function useToolActions({ selectedKey, tools, setTools, toast }: Needs): ToolActions {
  const [configuringId, setConfiguringId] = useState('');
  const [restartingId, setRestartingId] = useState('');
  const [configureAllBusy, setConfigureAllBusy] = useState(false);
  const [restartAfterConfigure, setRestartAfterConfigure] = useState(true);
  const [tests, setTests] = useState<Record<string, { result: ConnectionTestResult; at: number }>>({});
  const [written, setWritten] = useState<Record<string, { restartError: string; at: number }>>({});
  const [chosenModels, setChosenModels] = useState<Record<string, string>>({});
  const [gatewayFact, setGatewayFact] = useState<{ state: GatewayState; at: number } | null>(null);
  const [testingIds, setTestingIds] = useState<string[]>([]);
  const [testAllProgress, setTestAllProgress] = useState<{ done: number; total: number } | null>(null);
  // The cost note shows until the first test; the program keeps that it was
  // seen. It stays hidden until the program has answered, so it never
  // flashes by for a user who has seen it; seen during this run, its place
  // stays (empty), so the cards below do not jump.
  const [costNoteState, setCostNoteState] = useState<CostNoteState>('hidden');
  const costNote = useRef<CostNoteState>('hidden');
  useEffect(() => {
    call<boolean>('GetConnectionTestNoteSeen').then(
      (seen) => {
        costNote.current = seen ? 'hidden' : 'shown';
        setCostNoteState(costNote.current);
      },
      () => undefined,
    );
  }, []);

  // A new gateway state counts as news for the card only when its status
  // changed; the first one read is what was there all along.
  const setGateway = useCallback((state: GatewayState) => {
    setGatewayFact((old) => {
      if (!old) return { state, at: 0 };
      return { state, at: old.state.status === state.status ? old.at : stamp() };
    });
  }, []);

  const refreshGateway = useCallback(async () => {
    try {
      setGateway(await call<GatewayState>('GetGatewayState'));
    } catch {
      // the line keeps what it showed
    }
  }, [setGateway]);

  const noteWritten = useCallback(
    (fresh: AppConfigStatus) => {
      setWritten((all) => ({ ...all, [fresh.id]: { restartError: fresh.restart_error ?? '', at: stamp() } }));
      if (fresh.feeds_gateway) void refreshGateway();
    },
    [refreshGateway],
  );

  // Tests one tool; the result (or the call's error as a toast) lands on its card.
  const runTest = useCallback(
    async (id: string) => {
      if (costNote.current === 'shown') {
        costNote.current = 'seen';
        setCostNoteState('seen');
        void call('MarkConnectionTestNoteSeen').catch(() => undefined);
      }
      setTestingIds((ids) => (ids.includes(id) ? ids : [...ids, id]));
      try {
        const result = await call<ConnectionTestResult>('TestAppConnection', id);
        setTests((all) => ({ ...all, [id]: { result, at: stamp() } }));
        // The gateway line shows at once what the test found about it.
        if (tools.find((tool) => tool.id === id)?.feeds_gateway) void refreshGateway();
      } catch (error) {
        toast('检测失败：' + errorText(error));
      } finally {
        setTestingIds((ids) => ids.filter((other) => other !== id));
      }
    },
    [tools, toast, refreshGateway],
  );

  const testAll = useCallback(async () => {
    const configured = tools.filter(isConfigured);
    if (configured.length === 0) {
      toast('还没有已配置的应用可以检测，先点「一键配置」');
      return;
    }
    let done = 0;
    setTestAllProgress({ done, total: configured.length });
    await Promise.all(
      configured.map(async (tool) => {
        await runTest(tool.id);
        done++;
        setTestAllProgress({ done, total: configured.length });
      }),
    );
    setTestAllProgress(null);
  }, [tools, runTest, toast]);

  const modelOf = useCallback(
    (id: string) => chosenModels[id] || modelForTool(tools.find((tool) => tool.id === id)),
    [chosenModels, tools],
  );

  const configureOne = useCallback(
    async (id: string, model?: string) => {
      if (!selectedKey) {
        toast('请先选择或填写一个 API Key');
        return;
      }
      setConfiguringId(id);
      try {
        const fresh = await call<AppConfigStatus>('ConfigureApp', id, model || modelOf(id), restartAfterConfigure);
        if (model) setChosenModels((all) => ({ ...all, [id]: model }));
        setTools((list) => replaceEntry(list, fresh));
        noteWritten(fresh);
        // The files are written even when the restart after them failed.
        toast(fresh.restart_error ? `${fresh.name} ${restartNote(fresh.restart_error)}` : configuredMessage(fresh, restartAfterConfigure));
      } catch (error) {
        toast('写入失败：' + errorText(error));
      } finally {
        setConfiguringId('');
      }
    },
    [selectedKey, restartAfterConfigure, setTools, toast, modelOf, noteWritten],
  );

  const configureAll = useCallback(async () => {
    const detected = tools.filter((tool) => tool.detected);
    if (detected.length === 0) {
      toast('未检测到任何已安装的 AI 应用');
      return;
    }
    setConfigureAllBusy(true);
    let successes = 0;
    for (const tool of detected) {
      try {
        const fresh = await call<AppConfigStatus>('ConfigureApp', tool.id, modelOf(tool.id), false);
        setTools((list) => replaceEntry(list, fresh));
        noteWritten(fresh);
        successes++;
      } catch {
        // counted out of the successes; the summary tells the rest
      }
    }
    setConfigureAllBusy(false);
    toast(configureAllMessage(successes, detected.length));
  }, [tools, setTools, toast, modelOf, noteWritten]);

  const restart = useCallback(
    async (id: string, name: string) => {
      setRestartingId(id);
      try {
        await call('RestartApp', id);
        // The tool runs with its files now: an older test result (that it
        // needed a restart, say) and the note of a failed restart go.
        setWritten((all) => ({ ...all, [id]: { restartError: '', at: stamp() } }));
        toast(`${name} 正在重启`);
      } catch (error) {
        toast('重启失败：' + errorText(error));
      } finally {
        setRestartingId('');
      }
    },
    [toast],
  );

  // Points a tool at the configuration file the user picks; the program
  // answers with the tool's fresh status, as after a configure.
  const chooseConfigFile = useCallback(
    async (id: string) => {
      try {
        const fresh = await call<AppConfigStatus>('ChooseAppConfigFile', id);
        if (fresh && fresh.id) {
          setTools((list) => replaceEntry(list, fresh));
          noteWritten(fresh);
        }
      } catch (error) {
        toast('选择文件失败：' + errorText(error));
      }
    },
    [setTools, toast, noteWritten],
  );

  const factsOf = useCallback(
    (tool: AppConfigStatus, accountMode: boolean): CardFacts => ({
      tool,
      test: tests[tool.id],
      written: written[tool.id],
      gateway: tool.feeds_gateway ? gatewayFact : undefined,
      accountMode,
    }),
    [tests, written, gatewayFact],
  );

  return useStable({
    configuringId,
    restartingId,
    configureAllBusy,
    restartAfterConfigure,
    setRestartAfterConfigure,
    configureOne,
    configureAll,
    restart,
    chooseConfigFile,
    testingIds,
    testAllProgress,
    costNoteState,
    testOne: runTest,
    testAll,
    noteWritten,
    gateway: gatewayFact?.state ?? null,
    refreshGateway,
    setGateway,
    factsOf,
  });
}

// The tools screen's parts read the root view's tool actions from here.
export const ToolActionsContext = createContext<ToolActions | null>(null);

export function useToolActionsOf(): ToolActions {
  const actions = useContext(ToolActionsContext);
  if (!actions) throw new Error('useToolActionsOf outside the main view');
  return actions;
}
