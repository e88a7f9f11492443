import { useCallback, useState } from 'react';
import { call, errorText } from '../../bridge';
import { costNoteSeen, isConfigured, markCostNoteSeen } from '../../lib/connection_test';
import { configureAllMessage, configuredMessage, modelForTool } from '../../lib/tool_card';
import type { AppConfigStatus, ConnectionTestResult } from '../../types';

// The tools screen's own state and flows. The state lives in the root view,
// so a configure that is still running when the user switches tabs lands on
// the list all the same.
export interface ToolActions {
  configuringId: string;
  restartingId: string;
  configureAllBusy: boolean;
  restartAfterConfigure: boolean;
  setRestartAfterConfigure(value: boolean): void;
  configureOne(id: string): Promise<void>;
  configureAll(): Promise<void>;
  restart(id: string, name: string): Promise<void>;
  chooseConfigFile(id: string): Promise<void>;
  // "检测": the latest result per tool, the tools whose test runs, and the
  // progress of "全部检测".
  testResults: Record<string, ConnectionTestResult>;
  testingIds: string[];
  testAllProgress: { done: number; total: number } | null;
  costNoteVisible: boolean;
  testOne(id: string): Promise<void>;
  testAll(): Promise<void>;
}

function pageStorage(): Storage | undefined {
  try {
    return window.localStorage;
  } catch {
    return undefined;
  }
}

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
  const [testResults, setTestResults] = useState<Record<string, ConnectionTestResult>>({});
  const [testingIds, setTestingIds] = useState<string[]>([]);
  const [testAllProgress, setTestAllProgress] = useState<{ done: number; total: number } | null>(null);
  const [costNoteVisible, setCostNoteVisible] = useState(() => !costNoteSeen(pageStorage()));

  // Tests one tool; the result (or the call's error as a toast) lands on its card.
  const runTest = useCallback(
    async (id: string) => {
      markCostNoteSeen(pageStorage());
      setCostNoteVisible(false);
      setTestingIds((ids) => (ids.includes(id) ? ids : [...ids, id]));
      try {
        const result = await call<ConnectionTestResult>('TestAppConnection', id);
        setTestResults((all) => ({ ...all, [id]: result }));
      } catch (error) {
        toast('检测失败：' + errorText(error));
      } finally {
        setTestingIds((ids) => ids.filter((other) => other !== id));
      }
    },
    [toast],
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

  const configureOne = useCallback(
    async (id: string) => {
      if (!selectedKey) {
        toast('请先选择或填写一个 API Key');
        return;
      }
      setConfiguringId(id);
      try {
        const fresh = await call<AppConfigStatus>('ConfigureApp', id, modelForTool(id), restartAfterConfigure);
        setTools((list) => replaceEntry(list, fresh));
        toast(configuredMessage(fresh, restartAfterConfigure));
      } catch (error) {
        toast('写入失败：' + errorText(error));
      } finally {
        setConfiguringId('');
      }
    },
    [selectedKey, restartAfterConfigure, setTools, toast],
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
        const fresh = await call<AppConfigStatus>('ConfigureApp', tool.id, modelForTool(tool.id), false);
        setTools((list) => replaceEntry(list, fresh));
        successes++;
      } catch {
        // counted out of the successes; the summary tells the rest
      }
    }
    setConfigureAllBusy(false);
    toast(configureAllMessage(successes, detected.length));
  }, [tools, setTools, toast]);

  const restart = useCallback(
    async (id: string, name: string) => {
      setRestartingId(id);
      try {
        await call('RestartApp', id);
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
        if (fresh && fresh.id) setTools((list) => replaceEntry(list, fresh));
      } catch (error) {
        toast('选择文件失败：' + errorText(error));
      }
    },
    [setTools, toast],
  );

  return {
    configuringId,
    restartingId,
    configureAllBusy,
    restartAfterConfigure,
    setRestartAfterConfigure,
    configureOne,
    configureAll,
    restart,
    chooseConfigFile,
    testResults,
    testingIds,
    testAllProgress,
    costNoteVisible,
    testOne: runTest,
    testAll,
  };
}
